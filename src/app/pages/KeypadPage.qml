import QtQuick
import Palvox.Services
import Palvox.Ui.Call

// The keypad, dialling through the phone.
KeypadView {
    registered: Phone.registration.kind === PhoneRegistration.Registered
    startingCall: Phone.startingCall
    onDialRequested: number => Phone.dial(number)
}
