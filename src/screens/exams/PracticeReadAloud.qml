import QtQuick
import QtQuick.Controls
import Qorvan

// The practice page's read-aloud: the card on screen (its question, its
// options and the one picked, and the correct answer once the page shows it:
// after a wrong "Check" or "Show answer"), read on the speaker button or R
// (Shift+R at the slower rate). It stops on the next card, at the end of the
// session and when the page stops being the one shown. Kept apart from the
// page, which other work changes too.
QtObject {
    id: practiceReader
    required property PracticeScreenState screenState
    required property Item page
    // The page's button, once it exists.
    property ReadAloudButton button: null

    readonly property int phase: practiceReader.screenState.phase
    readonly property bool onCard: practiceReader.phase === PracticeScreenState.Choosing
                                   || practiceReader.phase === PracticeScreenState.Checked
                                   || practiceReader.phase === PracticeScreenState.Recalling
                                   || practiceReader.phase === PracticeScreenState.Revealed
    readonly property bool correctShown: practiceReader.phase === PracticeScreenState.Revealed
                                         || (practiceReader.phase === PracticeScreenState.Checked
                                             && !practiceReader.screenState.lastRight)

    readonly property ReadAloud reader: ReadAloud {
        active: practiceReader.page.StackView.status === StackView.Active
    }
    readonly property string key: practiceReader.onCard ? "card:" + practiceReader.screenState.position : ""
    readonly property string utterance: practiceReader.onCard
                                        ? practiceReader.reader.cardText(practiceReader.screenState.position + 1,
                                                                         practiceReader.screenState.cardCount,
                                                                         practiceReader.screenState.questionText,
                                                                         practiceReader.screenState.options,
                                                                         practiceReader.screenState.picked,
                                                                         practiceReader.screenState.correctAnswerText,
                                                                         practiceReader.correctShown)
                                        : ""

    // The page's keys: R and Shift+R; true when one of them did something.
    function handleKey(event: KeyEvent): bool {
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        if (event.key !== Qt.Key_R || (modifiers !== Qt.NoModifier && modifiers !== Qt.ShiftModifier))
            return false
        if (!practiceReader.button || !practiceReader.onCard)
            return false
        return practiceReader.button.press(modifiers === Qt.ShiftModifier)
    }
}
