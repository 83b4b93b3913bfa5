import QtQuick

// The payment-country choice; its form arrives with the onboarding screens.
Item {
    objectName: "BillingCountryScreen"
}
