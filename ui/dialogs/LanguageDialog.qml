import QtQuick

// The language sheet; its form arrives with the dialogs.
Item {
    objectName: "LanguageDialog"

    // The main window slides the sheet up from here once it is created.
    property real slide_offset: 248
}
