import QtQuick

// Decides which home screen is shown; the catalogue drives it once it exists.
Item {
    HomePage {
        anchors.fill: parent
    }
}
