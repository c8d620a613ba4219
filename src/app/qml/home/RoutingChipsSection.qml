import QtQuick
import Corvane

// The routing choices of the connected screen, read from the settings when it is created and
// stored on every toggle.
RoutingChips {
    RoutingChipsModel { id: model }

    categories: model.categories
    selected: model.selected
    onToggle: (category) => model.toggle(category)
}
