import QtQuick
import Corvane

// The routing choices of the connected screen, as stored in the settings; stored on every
// toggle.
RoutingChips {
    model: RoutingCategories
    available: RoutingCategories.available
    onToggle: (category) => RoutingCategories.toggle(category)
}
