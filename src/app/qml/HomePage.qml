import QtQuick
import QtQuick.Controls

// Until the server catalogue has loaded, the home page is a plain page with a progress indicator.
Rectangle {
    color: "#0B0F1A"

    BusyIndicator {
        objectName: "homeLoadingIndicator"
        anchors.centerIn: parent
        running: true
    }
}
