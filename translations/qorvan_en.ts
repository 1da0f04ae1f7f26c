<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ExamStanding</name>
    <message numerus="yes">
        <source>%n exam(s) share this title</source>
        <translation>
            <numerusform>%n exam shares this title</numerusform>
            <numerusform>%n exams share this title</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n attempt(s)</source>
        <translation>
            <numerusform>%n attempt</numerusform>
            <numerusform>%n attempts</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HomeScreen</name>
    <message numerus="yes">
        <source>%n attempt(s) waiting to be sent</source>
        <translation>
            <numerusform>%n attempt waiting to be sent</numerusform>
            <numerusform>%n attempts waiting to be sent</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PdfDocumentView</name>
    <message numerus="yes">
        <source>PDF document, %n page(s)</source>
        <translation>
            <numerusform>PDF document, %n page</numerusform>
            <numerusform>PDF document, %n pages</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ProgressChart</name>
    <message numerus="yes">
        <source>Progress: %n attempt(s), %1 passed, last %2, best %3</source>
        <translation>
            <numerusform>Progress: %n attempt, %1 passed, last %2, best %3</numerusform>
            <numerusform>Progress: %n attempts, %1 passed, last %2, best %3</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; showing the last %n</source>
        <translation>
            <numerusform>; showing the last one</numerusform>
            <numerusform>; showing the last %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Last %1 of %n attempt(s), %2 passed</source>
        <translation>
            <numerusform>Last %1 of %n attempt, %2 passed</numerusform>
            <numerusform>Last %1 of %n attempts, %2 passed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n attempt(s), %1 passed</source>
        <translation>
            <numerusform>%n attempt, %1 passed</numerusform>
            <numerusform>%n attempts, %1 passed</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qorvan::ExamAttemptsScreenState</name>
    <message numerus="yes">
        <source>%n day(s) ago</source>
        <translation>
            <numerusform>%n day ago</numerusform>
            <numerusform>%n days ago</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qorvan::HomeScreenState</name>
    <message numerus="yes">
        <source>%n attempt(s) have not been sent yet. Sign out and discard them?</source>
        <translation>
            <numerusform>%n attempt has not been sent yet. Sign out and discard it?</numerusform>
            <numerusform>%n attempts have not been sent yet. Sign out and discard them?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n attempt(s) may or may not have reached the school. Sign out and discard them?</source>
        <translation>
            <numerusform>%n attempt may or may not have reached the school. Sign out and discard it?</numerusform>
            <numerusform>%n attempts may or may not have reached the school. Sign out and discard them?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n attempt(s) have not been sent yet</source>
        <translation>
            <numerusform>%n attempt has not been sent yet</numerusform>
            <numerusform>%n attempts have not been sent yet</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n may have reached the school</source>
        <translation>
            <numerusform>%n may have reached the school</numerusform>
            <numerusform>%n may have reached the school</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qorvan::Outbox</name>
    <message numerus="yes">
        <source>%n saved attempt(s) could not be read from this device. The damaged file was kept as %1.</source>
        <translation>
            <numerusform>%n saved attempt could not be read from this device. The damaged file was kept as %1.</numerusform>
            <numerusform>%n saved attempts could not be read from this device. The damaged file was kept as %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qorvan::PracticeProvider</name>
    <message numerus="yes">
        <source>%n question(s) from this exam to practise</source>
        <translation>
            <numerusform>%n question from this exam to practise</numerusform>
            <numerusform>%n questions from this exam to practise</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n question(s) due</source>
        <translation>
            <numerusform>%n question due</numerusform>
            <numerusform>%n questions due</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n learned</source>
        <translation>
            <numerusform>%n learned</numerusform>
            <numerusform>%n learned</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qorvan::WaitingAttemptListModel</name>
    <message numerus="yes">
        <source>%n answer(s)</source>
        <translation>
            <numerusform>%n answer</numerusform>
            <numerusform>%n answers</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1, not sent yet: %2. %n answer(s), finished %3.</source>
        <translation>
            <numerusform>%1, not sent yet: %2. %n answer, finished %3.</numerusform>
            <numerusform>%1, not sent yet: %2. %n answers, finished %3.</numerusform>
        </translation>
    </message>
</context>
</TS>
