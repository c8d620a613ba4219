import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The update dialog, opened through AppNavigator.showModal with `config` from the update policy.
// A mandatory update has no cancel button and cannot be closed by the user; an optional one
// closes on cancel, on Escape and on a tap outside. `finished` is sent once, when it closes.
ModalDialog {
    id: dialog
    objectName: "updateRequiredDialog"

    // title, body, acceptText, cancelText, mandatory, storeUrl
    property var config: ({})
    readonly property bool mandatory: config.mandatory === true

    // The address could not be opened; the dialog says so.
    property bool addressFailed: false

    // The dialog stays open: the store page opens beside it.
    function accept() {
        addressFailed = !LinkOpener.openUpdate(config.storeUrl || "")
    }
    function cancel() {
        result = "cancel"
        close()
    }

    modal: true
    focus: true
    closePolicy: mandatory ? Popup.NoAutoClose : (Popup.CloseOnPressOutside | Popup.CloseOnEscape)
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 360, 360)
    padding: 24

    Overlay.modal: Rectangle {
        color: "#A6000000"
    }

    background: Rectangle {
        radius: 20
        color: AppColors.backgroundVariant
        border.color: AppColors.separator
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            objectName: "updateTitle"
            Layout.fillWidth: true
            text: dialog.config.title || ""
            color: "white"
            font: TextStyle.font(18, Font.DemiBold)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "updateBody"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.config.body || ""
            color: AppColors.secondaryGray
            font: TextStyle.font(14)
            lineHeight: 1.25
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "updateAddressError"
            Layout.fillWidth: true
            visible: dialog.addressFailed
            text: Strings.updateAddressUnusable
            color: AppColors.disconnectedRed
            font: TextStyle.font(13, Font.Medium)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 12

            // Both buttons take an equal share of the row.
            FocusButton {
                id: cancelButton
                objectName: "updateCancelButton"
                visible: !dialog.mandatory
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 48
                radius: 14
                color: "transparent"
                border.color: AppColors.secondaryGray
                border.width: 1
                label: cancelLabel.text
                onClicked: dialog.cancel()

                Label {
                    id: cancelLabel
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    text: dialog.config.cancelText || ""
                    color: "white"
                    font: TextStyle.font(15, Font.Medium)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            FocusButton {
                id: acceptButton
                objectName: "updateAcceptButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 48
                radius: 14
                gradient: PrimaryGradient {}
                // Opaque: a transparent fill would hide the gradient as well.
                color: AppColors.primaryEnd
                label: acceptLabel.text
                onClicked: dialog.accept()

                Label {
                    id: acceptLabel
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    text: dialog.config.acceptText || ""
                    color: "white"
                    font: TextStyle.font(15, Font.DemiBold)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
