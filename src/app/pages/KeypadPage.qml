import QtQuick
import Palvox.Services
import Palvox.Ui.Call

// The keypad, dialling through the phone.
KeypadView {
    registration: Phone.registration.kind
    registrationFailure: Phone.registration.text
    startingCall: Phone.startingCall
    onDialRequested: number => Phone.dial(number)
}
