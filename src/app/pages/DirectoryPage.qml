import QtQuick
import Palvox.Ui.Browse

DirectoryScreen {}
