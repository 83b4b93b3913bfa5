import QtQuick

// The new account number; its form arrives with the onboarding screens.
Item {
    objectName: "RegistrationSuccessScreen"
}
