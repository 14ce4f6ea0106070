import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// The list with every kind of row, and the progress row at its end while a page loads.
RecentsView {
    width: 560
    height: 720
    loading: true
    hasLoaded: true
    lastError: ""
    model: ListModel {
        Component.onCompleted: {
            const now = Date.now();
            const day = 86400000;
            const rows = [
                ["1", "201", "Ben Okafor", "In progress", false, false, false, now],
                ["2", "+4930555123", "+4930555123", "Missed · Mailbox", true, true, true, now - 3600000],
                ["3", "202", "Clara Diaz", "202 · 1:05", false, true, false, now - day],
                ["4", "203", "Dev Patel", "203 · Answered by a colleague", false, true, false, now - 2 * day],
                ["5", "+4989123456", "Eve Martin", "+4989123456 · Not answered", false, false, false, now - 3 * day],
                ["6", "204", "Farah Noor", "204 · Failed", false, false, false, now - 5 * day],
                ["7", "+441632960", "+441632960", "66:40", false, false, false, now - 40 * day],
                ["8", "205", "Gus Lee", "205 · Missed", true, true, false, 0]
            ];
            for (const r of rows)
                append({ callId: r[0], remote: r[1], title: r[2], subtitle: r[3], missed: r[4],
                         incoming: r[5], voicemail: r[6], date: new Date(r[7]),
                         hasDate: r[7] !== 0, picture: "" });
        }
    }
}
