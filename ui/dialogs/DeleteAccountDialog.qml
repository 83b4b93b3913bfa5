import QtQuick

// Confirms deleting the account; its form arrives with the dialogs.
Item {
    objectName: "DeleteAccountDialog"
}
