import QtQuick
import Corvane

// A root like the application's: a page inside the update gate, and the modal layer that opens
// dialogs requested through the navigator handle.
Item {
    id: root
    width: 480
    height: 820

    UpdateGate {
        anchors.fill: parent

        Rectangle {
            objectName: "page"
            anchors.fill: parent
            color: AppColors.background

            Text {
                anchors.centerIn: parent
                text: "Page under the gate"
                color: AppColors.secondaryGray
                font: TextStyle.font(16)
            }
        }
    }

    Item {
        id: modalLayer
        anchors.fill: parent
        z: 10
    }

    Connections {
        target: AppNavigator
        function onModalRequested(id, dialog, properties) {
            const component = Qt.createComponent(dialog)
            if (component.status !== Component.Ready) {
                console.error("cannot open dialog", dialog, component.errorString())
                AppNavigator.completeModal(id, undefined)
                return
            }
            const popup = component.createObject(modalLayer, Object.assign({ parent: modalLayer }, properties))
            popup.finished.connect(function(result) {
                AppNavigator.completeModal(id, result)
                popup.destroy()
            })
            popup.open()
        }
    }

    Component.onCompleted: AppNavigator.attached = true
    Component.onDestruction: AppNavigator.attached = false
}
