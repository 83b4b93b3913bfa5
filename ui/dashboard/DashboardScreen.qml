import QtQuick

// The connection page; its form arrives with the dashboard.
Item {
    objectName: "DashboardScreen"
}
