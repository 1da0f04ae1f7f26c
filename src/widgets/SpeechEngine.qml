import QtQml
import QtTextToSpeech

// The run's speech engine, made by SpeechOutput when the first page with a
// read-aloud control opens (this file is the one place that imports Qt
// TextToSpeech). It picks the first engine that can speak: flite first (it
// needs no daemon and no network, and sounds the same on every machine),
// then speech-dispatcher for desktops that run it, then any other. When none
// can, engineName stays empty and `problem` says why.
QtObject {
    id: speech
    // The engine's state (0 ready, 1 speaking, 2 paused, 3 error).
    readonly property int state: speech.engineName !== "" ? speech.voice.state : TextToSpeech.Error
    property real rate: 0
    property string engineName: ""
    property string problem: ""

    readonly property TextToSpeech voice: TextToSpeech {
        rate: speech.rate
    }

    function say(text: string) {
        speech.voice.say(text)
    }
    function stop() {
        speech.voice.stop()
    }

    Component.onCompleted: {
        const installed = speech.voice.availableEngines()
        if (installed.length === 0) {
            speech.problem = "no speech engine is installed"
            return
        }
        const order = ["flite", "speechd"].filter((name) => installed.indexOf(name) >= 0)
        for (const name of installed) {
            if (order.indexOf(name) < 0)
                order.push(name)
        }
        const problems = []
        for (const name of order) {
            if (speech.voice.engine !== name)
                speech.voice.engine = name
            // An engine without a sound device still says Ready, with an error text.
            const why = speech.voice.errorString()
            if (speech.voice.engine === name && speech.voice.state !== TextToSpeech.Error && why === "") {
                speech.engineName = name
                return
            }
            problems.push(name + ": " + (why !== "" ? why : "it cannot start"))
        }
        speech.problem = problems.join("; ")
    }
}
