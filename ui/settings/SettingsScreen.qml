import QtQuick

// The settings page; its form arrives with the settings.
Item {
    objectName: "SettingsScreen"
}
