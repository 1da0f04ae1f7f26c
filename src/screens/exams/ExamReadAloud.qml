import QtQuick
import QtQuick.Controls
import Qorvan

// The timed exam's read-aloud: the question on screen with its options and
// the one picked, read on the header's speaker button or R (Shift+R at the
// slower rate); it stops on another question, when the page stops being the
// one shown, and while a dialog is up. Kept apart from the page, which other
// work changes too.
QtObject {
    id: examReader
    required property TakeExamScreenState screenState
    required property Item page
    // The header's button, once it exists.
    property ReadAloudButton button: null

    readonly property ReadAloud reader: ReadAloud {
        active: examReader.page.StackView.status === StackView.Active && !examReader.screenState.dialogOpen
                && !examReader.screenState.submitting
    }
    readonly property string key: examReader.screenState.canRun ? "question:" + examReader.screenState.currentIndex : ""
    readonly property string utterance: examReader.screenState.canRun
                                        ? examReader.reader.questionText(examReader.screenState.currentQuestion,
                                                                         examReader.screenState.currentIndex + 1,
                                                                         examReader.screenState.questionCount,
                                                                         examReader.screenState.selectedAnswerPosition)
                                        : ""

    // The page's keys: R and Shift+R; true when one of them did something.
    function handleKey(event: KeyEvent): bool {
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        if (event.key !== Qt.Key_R || (modifiers !== Qt.NoModifier && modifiers !== Qt.ShiftModifier))
            return false
        if (!examReader.button || !examReader.screenState.canRun || examReader.screenState.dialogOpen)
            return false
        return examReader.button.press(modifiers === Qt.ShiftModifier)
    }
}
