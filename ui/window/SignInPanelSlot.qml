import QtQuick
import Ravu.Globals

// A sign-in panel made the first time its screen is shown and kept from
// then on, so that what was typed, the busy state and the error outlive a
// hide.
Loader {
    id: slot

    property string screen_name
    // The panel's mode and its four text keys.
    property var panel_properties: ({})

    signal back()
    signal submit()

    readonly property bool shown: UiState.screen === screen_name

    width: 412
    height: 844
    visible: shown
    onShownChanged: make()
    Component.onCompleted: make()
    onLoaded: {
        item.back.connect(slot.back)
        item.submit.connect(slot.submit)
    }

    function make() {
        if (shown && !item)
            setSource("../onboarding/AuthPanel.qml", panel_properties)
    }
}
