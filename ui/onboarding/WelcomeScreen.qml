import QtQuick

// The first screen; its form arrives with the onboarding screens.
Item {
    objectName: "WelcomeScreen"
}
