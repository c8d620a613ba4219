import QtQuick

// The brand's head, 60 high, scaled to fit and centred in its place.
Item {
    implicitHeight: 60

    Image {
        anchors.fill: parent
        source: "qrc:/assets/images/new_corvane_head.png"
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        smooth: true
        mipmap: true
    }
}
