import QtQuick

TrayScene {}
