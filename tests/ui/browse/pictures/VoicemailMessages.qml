import QtQml.Models

// Messages for the voicemail pictures: unread and read, named and bare numbers, no caller.
ListModel {
    ListElement { messageId: "m-1"
        caller: "+4930555123"
        durationS: 65.4
        createdAt: "2026-12-14T08:12:40.000Z"
        unread: true }
    ListElement { messageId: "m-2"
        caller: "202"
        durationS: 12
        createdAt: "2026-12-13T16:01:05Z"
        unread: true }
    ListElement { messageId: "m-3"
        caller: ""
        durationS: 7.25
        createdAt: "2026-12-10T09:30:00"
        unread: false }
    ListElement { messageId: "m-4"
        caller: "+4917099887766"
        durationS: 3600
        createdAt: "2026-11-30T18:45:12Z"
        unread: false }
    ListElement { messageId: "m-5"
        caller: "205"
        durationS: 0
        createdAt: "not a date"
        unread: false }
}
