import QtQuick
import Corvane

// The routing choices of the connected screen, as stored in the settings; stored on every
// toggle.
RoutingChips {
    model: RoutingCategories
    onToggle: (category) => RoutingCategories.toggle(category)
}
