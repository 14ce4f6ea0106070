import QtQuick
import Palvox.Ui
import Palvox.Ui.Browse

// The queues screen with callers waiting (one offered to an agent, one without a time), a
// paused queue with nobody waiting, and a queue the user is logged out of, without a board.
QueuesView {
    id: view
    width: 720
    height: 760
    me: "u-anna"

    memberships: ListModel {
        id: model
    }
    Component.onCompleted: model.append([
        { id: "q-support", name: "Support queue", loggedIn: true, paused: false, waiting: 3 },
        { id: "q-sales", name: "Sales queue", loggedIn: true, paused: true, waiting: 0 },
        { id: "q-billing", name: "Billing queue", loggedIn: false, paused: false, waiting: 4 }
    ])

    boards: [{
        id: "q-support", name: "Support queue",
        waiting: [
            { callId: "w2", from: "+49305550002", position: 2, state: "waiting",
              since: String(Date.now() - 65000) },
            { callId: "w1", from: "+49305550001", position: 1, state: "offering",
              agent: "Anna Berg", since: String(Date.now() - 247000) },
            { callId: "w3", position: 3, state: "waiting", since: "" }
        ],
        agents: [
            { userId: "u-anna", name: "Anna Berg", state: "ringing" },
            { userId: "u-ben", name: "Ben Ode", state: "paused" },
            { userId: "u-chloe", name: "Chloe Lin", state: "logged_out" },
            { userId: "u-dan", name: "Dan Eze", state: "on_call" },
            { userId: "u-eve", name: "Eve Falk", state: "available" },
            { userId: "u-fay", name: "Fay Gao", state: "wrap_up" },
            { userId: "u-gus", name: "Gus Holm", state: "unreachable" }
        ]
    }, {
        id: "q-sales", name: "Sales queue", waiting: [],
        agents: [{ userId: "u-jurgen", name: "Jürgen Maas", state: "available" }]
    }]
}
