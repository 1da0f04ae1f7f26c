/*
 * Builds the demo course as plain value lists: exams with their questions, tutorials with the text
 * of their documents, and learners with their past attempts. Nothing here touches a disk or
 * database and no call leaves state behind, so the three builders can run in any order. The lists
 * are tied by text and position instead of pointers: an attempt names its exam by title and its
 * questions by zero-based index, and the mock test copies the questions of the first four exams.
 * The last number of each exam, tutorial, learner and attempt is the seed version that introduced
 * it.
 */
#include "seed_content.h"

namespace qorvan::backend {

namespace {

// Keeps the tables below short by putting the optional picture last, so a text-only question ends
// at its correct index. The index is zero-based and is not checked here against the number of
// answers: with the four answers used throughout, it must be 0 to 3. For the first stop-sign
// question, 1 picks the second answer, to stop completely at the line. Reordering the answers of a
// question means changing this number too.
SeedQuestion q(const QString &text, const QStringList &answers, int correctIndex,
               Sign image = Sign::None)
{
    // The members are filled by position, and their order differs from that of the parameters: the
    // image comes second here but last in the call. A change to the order of the members in
    // SeedQuestion must be followed here. The closing null string is the missing image name, which
    // is set by hand for the one question that needs it.
    return SeedQuestion{text, image, answers, correctIndex, QString()};
}

} // namespace

// Returns a freshly built list, so a caller may change its copy without affecting later calls.
// Each entry gives the title, the description, the time limit in whole minutes, the questions and
// the seed version. Titles act as keys, because the attempts in seedLearners() repeat them letter
// for letter; renaming an exam here alone would leave its attempts pointing at nothing. A new exam
// needs a version above those already given out, as a folder seeded earlier gets just the items
// added since.
QList<SeedExam> seedExams()
{
    // The order of the appends is part of the data. The four topic tests must take positions 0 to
    // 3, because the mock test further down collects them by index. An exam placed before or
    // between them would push one topic out of the mock test and shift the question numbers that
    // past attempts refer to. New exams belong after the topic tests.
    QList<SeedExam> exams;

    // Ten questions, of which the first five show a drawn sign and the rest fall back to
    // Sign::None. Their order is fixed by past attempts: the newest attempt at this test lists
    // index 4 as wrong, which is the 120 km/h question, and so scores 9 out of 10. Moving
    // questions about would keep that score but blame a different question. The first question
    // must also stay first for the mock test, which slips its extra question in right behind it.
    exams << SeedExam{
        QStringLiteral("Road Signs"),
        QStringLiteral("Shapes, colours and meanings of the signs and markings you will meet "
                       "on every trip. Several questions show the sign itself."),
        15,
        {
            q(QStringLiteral("What must you do when you reach this sign?"),
              {QStringLiteral("Slow down and go on if the road looks clear"),
               QStringLiteral("Stop completely at the line, then go on only when it is safe"),
               QStringLiteral("Stop only if another vehicle is coming"),
               QStringLiteral("Sound your horn and go on")},
              1, Sign::Stop),
            q(QStringLiteral("What does this sign tell you?"),
              {QStringLiteral("Give way to traffic on the road you are entering, and stop if you must"),
               QStringLiteral("You have priority over traffic on the road ahead"),
               QStringLiteral("The road ahead is closed"),
               QStringLiteral("Stop for three seconds, whether or not traffic is coming")},
              0, Sign::GiveWay),
            q(QStringLiteral("What does this sign mean?"),
              {QStringLiteral("Recommended speed of 60 km/h"),
               QStringLiteral("Minimum speed of 60 km/h"),
               QStringLiteral("Maximum speed of 60 km/h until another limit is shown"),
               QStringLiteral("Route number 60")},
              2, Sign::SpeedLimit60),
            q(QStringLiteral("What does this sign mean?"),
              {QStringLiteral("No parking"),
               QStringLiteral("One-way road, enter here"),
               QStringLiteral("End of all restrictions"),
               QStringLiteral("No entry for any vehicle")},
              3, Sign::NoEntry),
            q(QStringLiteral("You pass this sign on a dual carriageway in heavy rain. "
                             "What speed is right?"),
              {QStringLiteral("Exactly 120 km/h"),
               QStringLiteral("At least 100 km/h, to keep traffic moving"),
               QStringLiteral("A speed that suits the conditions, never above 120 km/h"),
               QStringLiteral("Any speed, as the limit applies only in dry weather")},
              2, Sign::SpeedLimit120),
            q(QStringLiteral("What shape are most warning signs?"),
              {QStringLiteral("A circle with a red border"),
               QStringLiteral("A triangle with a red border, point upwards"),
               QStringLiteral("A blue rectangle"),
               QStringLiteral("An octagon")},
              1),
            q(QStringLiteral("What does a round sign with a red border usually tell you?"),
              {QStringLiteral("Something you must not do, or a limit you must keep"),
               QStringLiteral("The direction to the next town"),
               QStringLiteral("A hazard ahead"),
               QStringLiteral("Where to find tourist information")},
              0),
            q(QStringLiteral("What does a solid white line along the middle of the road mean "
                             "for the driver on its side?"),
              {QStringLiteral("You may cross it to overtake if the road is clear"),
               QStringLiteral("It marks a cycle lane"),
               QStringLiteral("You must not cross or straddle it"),
               QStringLiteral("You may park beside it")},
              2),
            q(QStringLiteral("A traffic officer signals you to stop while the traffic light "
                             "shows green. Which do you obey?"),
              {QStringLiteral("The traffic light"),
               QStringLiteral("The traffic officer"),
               QStringLiteral("Whichever lets you go"),
               QStringLiteral("Neither: wait until they agree")},
              1),
            q(QStringLiteral("Red lights are flashing at a railway level crossing. "
                             "What does that mean?"),
              {QStringLiteral("Slow down and cross with care"),
               QStringLiteral("The crossing is out of order, so go on"),
               QStringLiteral("Sound your horn before crossing"),
               QStringLiteral("Stop: a train is coming")},
              3),
        },
        1};

    // Twelve questions, with indexes 0 to 11. In the mock test they follow the ten road sign
    // questions and the inserted one, so index i here becomes 11 + i there: the four-way stop
    // question is 2 here and 13 there. The right answers assume that traffic keeps left, which is
    // why one gives way to the right and goes round clockwise. The most recent attempt misses
    // indexes 1, 3, 6, 9 and 10, which leaves 7 of 12 right.
    exams << SeedExam{
        QStringLiteral("Junctions and Roundabouts"),
        QStringLiteral("Who goes first: priority at junctions, four-way stops, traffic lights, "
                       "roundabouts and emergency vehicles."),
        20,
        {
            q(QStringLiteral("You are about to enter a roundabout. To whom must you normally "
                             "give way?"),
              {QStringLiteral("Traffic already on the roundabout, coming from your right"),
               QStringLiteral("Traffic joining from your left"),
               QStringLiteral("Nobody: the first vehicle to arrive goes"),
               QStringLiteral("Only heavy vehicles")},
              0),
            q(QStringLiteral("Where traffic keeps left, which way do you drive round a roundabout?"),
              {QStringLiteral("Anticlockwise"),
               QStringLiteral("Clockwise"),
               QStringLiteral("Either way, whichever is shorter"),
               QStringLiteral("The way the vehicle ahead goes")},
              1),
            q(QStringLiteral("At a four-way stop, two vehicles arrive one after the other. "
                             "Which goes first?"),
              {QStringLiteral("The larger vehicle"),
               QStringLiteral("The vehicle on the left"),
               QStringLiteral("The vehicle that arrived and stopped first"),
               QStringLiteral("The faster vehicle")},
              2),
            q(QStringLiteral("The light turns amber as you approach and you can stop safely. "
                             "What must you do?"),
              {QStringLiteral("Speed up to clear the junction"),
               QStringLiteral("Go on: amber means go with care"),
               QStringLiteral("Flash your headlights and go on"),
               QStringLiteral("Stop at the stop line")},
              3),
            q(QStringLiteral("An ambulance with flashing lights and siren comes up behind you. "
                             "What do you do?"),
              {QStringLiteral("Keep your speed so that you are not in its way"),
               QStringLiteral("Move left and slow down or stop where it is safe, to let it pass"),
               QStringLiteral("Stop at once wherever you are, even on a bend"),
               QStringLiteral("Speed up to stay ahead of it")},
              1),
            q(QStringLiteral("You want to turn right at a junction and an oncoming car is going "
                             "straight on. Who has priority?"),
              {QStringLiteral("The oncoming car going straight on"),
               QStringLiteral("You, because you signalled first"),
               QStringLiteral("Whoever is faster"),
               QStringLiteral("Nobody has priority")},
              0),
            q(QStringLiteral("In what order do you act before changing lanes?"),
              {QStringLiteral("Signal, move over, then check the mirror"),
               QStringLiteral("Move over, then signal"),
               QStringLiteral("Mirror, signal, blind-spot check, then move when it is safe"),
               QStringLiteral("Sound the horn, signal, move over")},
              2),
            q(QStringLiteral("What does a green traffic light mean?"),
              {QStringLiteral("Go, whatever is in the junction"),
               QStringLiteral("Go quickly before it changes"),
               QStringLiteral("Pedestrians must cross now"),
               QStringLiteral("You may go on if the way is clear")},
              3),
            q(QStringLiteral("You reach a T-junction with a main road and there are no signs. "
                             "What do you do?"),
              {QStringLiteral("Give way to traffic on the main road"),
               QStringLiteral("Expect traffic on the main road to give way to you"),
               QStringLiteral("Sound the horn and drive out"),
               QStringLiteral("Drive out slowly without stopping")},
              0),
            q(QStringLiteral("Queuing traffic blocks the far side of the junction you want to "
                             "cross. What do you do?"),
              {QStringLiteral("Enter the junction and wait in the middle"),
               QStringLiteral("Wait before the junction until there is room beyond it"),
               QStringLiteral("Use the shoulder to pass the queue"),
               QStringLiteral("Sound the horn until the traffic moves")},
              1),
            q(QStringLiteral("You will leave a roundabout at the next exit. How do you signal?"),
              {QStringLiteral("Signal right all the way round"),
               QStringLiteral("No signal is needed on a roundabout"),
               QStringLiteral("Signal left as you pass the exit before the one you want"),
               QStringLiteral("Switch on the hazard lights")},
              2),
            q(QStringLiteral("A bus ahead signals to pull away from its stop. What should you do?"),
              {QStringLiteral("Speed up to pass it first"),
               QStringLiteral("Sound your horn to warn the driver"),
               QStringLiteral("Overtake it on the left"),
               QStringLiteral("Give it room to pull out if you safely can")},
              3),
        },
        1};

    // Ten questions, which take indexes 23 to 32 in the mock test (10 + 12 + 1 come before them).
    // The answer on braking distance rests on the square of the speed: going from 60 to 120 km/h
    // doubles the speed and gives 2 x 2 = 4 times the distance. The stopping distances tutorial
    // teaches the same figure and the same two-second gap, so the question and the guide have to
    // be changed together.
    exams << SeedExam{
        QStringLiteral("Speed, Overtaking and Following Distance"),
        QStringLiteral("Speed limits, stopping distances, safe gaps and when overtaking is "
                       "allowed."),
        15,
        {
            q(QStringLiteral("On a dry road, what gap should you keep behind the vehicle ahead?"),
              {QStringLiteral("One car length at any speed"),
               QStringLiteral("At least two seconds, and more in bad conditions"),
               QStringLiteral("Half a second if you are alert"),
               QStringLiteral("No gap is needed at low speed")},
              1),
            q(QStringLiteral("How should your following distance change on a wet road?"),
              {QStringLiteral("It can stay the same"),
               QStringLiteral("It can be halved, as you drive more slowly"),
               QStringLiteral("It should be at least doubled"),
               QStringLiteral("It matters only at night")},
              2),
            q(QStringLiteral("You see this sign as you enter a town. Which is true?"),
              {QStringLiteral("60 km/h is the most you may drive, and less where conditions call for it"),
               QStringLiteral("You must drive at exactly 60 km/h"),
               QStringLiteral("The limit applies only to lorries"),
               QStringLiteral("You may go 10 km/h faster while overtaking")},
              0, Sign::SpeedLimit60),
            q(QStringLiteral("Where must you not overtake?"),
              {QStringLiteral("On a straight road with a clear view"),
               QStringLiteral("On a dual carriageway"),
               QStringLiteral("Behind a slow tractor on an open road"),
               QStringLiteral("Near the top of a hill, on a bend, or where a solid line is on your side")},
              3),
            q(QStringLiteral("Where traffic keeps left, on which side do you normally overtake?"),
              {QStringLiteral("On the right"),
               QStringLiteral("On the left"),
               QStringLiteral("On either side"),
               QStringLiteral("On the shoulder")},
              0),
            q(QStringLiteral("Another vehicle is overtaking you. What should you do?"),
              {QStringLiteral("Speed up so it does not cut in"),
               QStringLiteral("Move towards the middle of the road"),
               QStringLiteral("Keep left and do not speed up"),
               QStringLiteral("Brake hard")},
              2),
            q(QStringLiteral("What mostly decides how far you travel before you stop?"),
              {QStringLiteral("The colour of the car"),
               QStringLiteral("Your speed, your reaction time and the state of the road and tyres"),
               QStringLiteral("The engine size alone"),
               QStringLiteral("The time of day alone")},
              1),
            q(QStringLiteral("If you double your speed, your braking distance becomes about:"),
              {QStringLiteral("The same"),
               QStringLiteral("Twice as long"),
               QStringLiteral("Half as long"),
               QStringLiteral("Four times as long")},
              3),
            q(QStringLiteral("Your car starts to aquaplane on a flooded road. What do you do?"),
              {QStringLiteral("Brake hard"),
               QStringLiteral("Steer sharply towards the verge"),
               QStringLiteral("Ease off the accelerator and hold the wheel straight until the tyres grip"),
               QStringLiteral("Accelerate through the water")},
              2),
            q(QStringLiteral("You feel drowsy on a long drive. What is the safest thing to do?"),
              {QStringLiteral("Stop somewhere safe and rest"),
               QStringLiteral("Open the window and carry on"),
               QStringLiteral("Drive faster to arrive sooner"),
               QStringLiteral("Turn up the radio")},
              0),
        },
        1};

    // Nine questions, not ten, which matters when counting positions in the mock test: they take
    // indexes 33 to 41 there, and 41 is the last one. An attempt at the mock test that leaves out
    // 40 and 41 has therefore skipped the hazard light question (7 here) and the white cane
    // question (8 here). Removing a question from this test would make index 41 point past the end
    // of the mock test.
    exams << SeedExam{
        QStringLiteral("Pedestrians, Parking and Night Driving"),
        QStringLiteral("Looking after people on foot, parking where and how the rules allow, "
                       "and seeing and being seen after dark."),
        10,
        {
            q(QStringLiteral("A pedestrian has stepped onto a zebra crossing ahead. What must you do?"),
              {QStringLiteral("Sound the horn so they hurry"),
               QStringLiteral("Stop and let them cross"),
               QStringLiteral("Drive round behind them"),
               QStringLiteral("Go on if they are still on the far side")},
              1),
            q(QStringLiteral("Children are playing near the road ahead. What should you do?"),
              {QStringLiteral("Keep your speed, as they should stay off the road"),
               QStringLiteral("Sound the horn all the way past"),
               QStringLiteral("Flash your headlights"),
               QStringLiteral("Slow down and be ready to stop")},
              3),
            q(QStringLiteral("When must you dip your headlights at night?"),
              {QStringLiteral("When you meet oncoming traffic or follow close behind another vehicle"),
               QStringLiteral("Never on open roads"),
               QStringLiteral("Only in towns"),
               QStringLiteral("Only in fog")},
              0),
            q(QStringLiteral("An oncoming driver dazzles you with full beam. What should you do?"),
              {QStringLiteral("Switch to full beam too"),
               QStringLiteral("Close your eyes for a moment"),
               QStringLiteral("Look towards the left edge of the road and slow down"),
               QStringLiteral("Stop in the middle of your lane")},
              2),
            q(QStringLiteral("Where must you not park?"),
              {QStringLiteral("In a marked parking bay"),
               QStringLiteral("On a pedestrian crossing, at a bus stop or on a bend"),
               QStringLiteral("In a car park"),
               QStringLiteral("Along the kerb of a straight, wide road")},
              1),
            q(QStringLiteral("You park facing downhill next to a kerb. How do you leave the car?"),
              {QStringLiteral("Wheels straight, handbrake off"),
               QStringLiteral("Wheels turned away from the kerb"),
               QStringLiteral("It does not matter how the wheels point"),
               QStringLiteral("Wheels turned towards the kerb, handbrake on, in gear")},
              3),
            q(QStringLiteral("You have parked at the side of the road. What do you do before "
                             "opening your door?"),
              {QStringLiteral("Check the mirror and look over your shoulder for cyclists and traffic"),
               QStringLiteral("Open it quickly so you are out of the way sooner"),
               QStringLiteral("Sound the horn"),
               QStringLiteral("Switch on the hazard lights and open it")},
              0),
            q(QStringLiteral("When should you use the hazard warning lights?"),
              {QStringLiteral("When parking where you should not"),
               QStringLiteral("To thank another driver"),
               QStringLiteral("When your vehicle has broken down or is stopped as a hazard"),
               QStringLiteral("Whenever it rains")},
              2),
            q(QStringLiteral("A person waiting to cross holds a white cane. What does it tell you?"),
              {QStringLiteral("They are a traffic warden"),
               QStringLiteral("They may be blind or partly sighted: give them time and room"),
               QStringLiteral("They want a lift"),
               QStringLiteral("They will wait until the road is empty")},
              1),
        },
        1};

    // Sits at position 4, just beyond the four exams that the mock test copies, so its questions
    // do not turn up there. The stop sign appears again, but as a question of its own with its
    // answers in another order: the right one is index 0 here and index 1 in the road signs test.
    // The description states the number of questions and the minutes in words, so it must be kept
    // in step with the limit of 2 and the list of three.
    exams << SeedExam{
        QStringLiteral("Quick Check"),
        QStringLiteral("Three questions in two minutes: a fast warm-up before a full test."),
        2,
        {
            q(QStringLiteral("What must you do at this sign?"),
              {QStringLiteral("Stop completely at the line"),
               QStringLiteral("Slow down only"),
               QStringLiteral("Stop only at night"),
               QStringLiteral("Give way to traffic behind you")},
              0, Sign::Stop),
            q(QStringLiteral("At a roundabout, from which side does the traffic you give way to come?"),
              {QStringLiteral("From the left"),
               QStringLiteral("From the right"),
               QStringLiteral("From behind"),
               QStringLiteral("From the exit you want")},
              1),
            q(QStringLiteral("When may you use a hand-held phone while driving?"),
              {QStringLiteral("While waiting at a red light"),
               QStringLiteral("When driving slowly"),
               QStringLiteral("Never: park somewhere safe first"),
               QStringLiteral("On an empty road")},
              2),
        },
        1};

    // The limit is counted in whole minutes, so the sixty seconds of the description are written
    // as 1, the smallest limit used here. This exam belongs to seed version 2, and attempts at it
    // must not carry a lower version, or they would refer to an exam that is not there yet. One
    // past attempt lasted the full 60 seconds with the last question, index 4, left out: two wrong
    // and one blank leave 2 of 5 right.
    exams << SeedExam{
        QStringLiteral("One-Minute Drill"),
        QStringLiteral("Five questions in sixty seconds. The test ends itself when the time is up."),
        1,
        {
            q(QStringLiteral("Which pedal slows the car down?"),
              {QStringLiteral("The accelerator"),
               QStringLiteral("The brake"),
               QStringLiteral("The clutch alone"),
               QStringLiteral("None: use the handbrake")},
              1),
            q(QStringLiteral("Which sign is this?"),
              {QStringLiteral("No entry"),
               QStringLiteral("No parking"),
               QStringLiteral("Stop"),
               QStringLiteral("One-way road")},
              0, Sign::NoEntry),
            q(QStringLiteral("What do you check just before moving off?"),
              {QStringLiteral("The radio station"),
               QStringLiteral("The fuel gauge only"),
               QStringLiteral("Mirrors and the blind spot over your shoulder"),
               QStringLiteral("Nothing, if the road is quiet")},
              2),
            q(QStringLiteral("On a wet road, your gap to the vehicle ahead should be:"),
              {QStringLiteral("The same as on a dry road"),
               QStringLiteral("Shorter, as you drive more slowly"),
               QStringLiteral("Half the dry-road gap"),
               QStringLiteral("At least double the dry-road gap")},
              3),
            q(QStringLiteral("What do your hazard warning lights tell other road users?"),
              {QStringLiteral("That your vehicle is stopped and in the way"),
               QStringLiteral("That you are about to turn"),
               QStringLiteral("That you are thanking them"),
               QStringLiteral("That you are in a hurry")},
              0),
        },
        2};

    // The mock test: the four topic tests in one sitting, with one more
    // picture question second, whose picture the server does not have.
    SeedExam mock{
        QStringLiteral("Full Mock Test"),
        QStringLiteral("Every question of the four topic tests in one sitting, as long as the real "
                       "theory test. Pace yourself: about a minute a question."),
        45,
        {},
        2};
    // Copies questions by value, in exam order, so the mock test stays in line with the topic
    // tests without a second copy of the text. The bound of 4 relies on the topic tests being the
    // first four entries; the two short tests at positions 4 and 5 are left out on purpose of the
    // description, which promises the topic tests. After the loop the list holds 10 + 12 + 10 + 9
    // = 41 questions. A question added to any topic test moves the later ones along here too.
    for (int topic = 0; topic < 4; ++topic)
        mock.questions += exams.at(topic).questions;
    // Built apart from the topic tests so that it appears in the mock test alone. The image
    // argument is left out and becomes Sign::None, since there is no drawing behind this question.
    // The answers follow the usual zero-based rule: 1 is road works ahead. It needs a name of its
    // own because one more member has to be filled in before the question is copied into the list.
    SeedQuestion roadworks = q(QStringLiteral("What does this sign warn you of?"),
                               {QStringLiteral("A slippery road"),
                                QStringLiteral("Road works ahead"),
                                QStringLiteral("Children crossing"),
                                QStringLiteral("A steep hill")},
                               1);
    // q() has no parameter for this name and leaves it null, so it is set afterwards. It must be
    // set before the insert below, which stores a copy: a later change to this variable would not
    // reach the question in the list. The image stays Sign::None, so the name is the one trace of
    // a picture that this question carries.
    roadworks.missingImageName = QStringLiteral("roadworks_ahead.png");
    // Goes in before the old index 1, so the stop sign question keeps index 0 and everything after
    // it moves up by one: the give-way question goes from 1 to 2 and the last question from 40 to
    // 41, for 42 in all. This has to follow the loop, because position 1 does not exist in an
    // empty list. The mock attempts in seedLearners() count with this question included, so moving
    // or dropping it changes what their indexes mean.
    mock.questions.insert(1, roadworks);
    // Appended once its questions are complete, as the list takes a copy and later edits to the
    // local variable would be lost. It also comes last for the sake of the positions: at index 6
    // it disturbs neither the topic tests nor the two short ones.
    exams << mock;

    // Seven exams in all: the four topic tests, the two short ones and the mock test. The first
    // five belong to seed version 1 and the last two to version 2, so a folder seeded with version
    // 1 is short of just the drill and the mock test.
    return exams;
}

// Returns a new list of ten tutorials that cover the different states a document can be in: six
// guides with full text, one with no file yet, the large handbook, one whose link has no file
// behind it, and one whose link leads to a web page. An entry holds the title, an optional
// description, the category, the file name, a flag, the contents, the document kind and the seed
// version. The members are filled by position, so two neighbouring strings put the wrong way round
// would still compile.
QList<SeedTutorial> seedTutorials()
{
    // Entries are grouped by seed version, with the seven of version 1 first and the three of
    // version 2 after them. Nothing in this function reads an entry back by position, unlike in
    // seedExams(), so one tutorial can be added without shifting the meaning of another. File
    // names do have to stay distinct, since each stands for a document of its own.
    QList<SeedTutorial> tutorials;

    // The inner braces hold what goes into the document: title, category, opening text, a sign for
    // the whole document, then sections, each with a heading, its paragraphs and a sign or
    // Sign::None. The title and category are written twice, once for the listing and once for the
    // document, and nothing here ties the two together, so change both. Long texts are split into
    // pieces that the compiler joins with nothing between them: a piece that lacks its closing
    // space would run two words together.
    tutorials << SeedTutorial{
        QStringLiteral("Understanding Road Signs"),
        QStringLiteral("Shapes and colours first, then the signs you must know by heart."),
        QStringLiteral("Road Signs"),
        QStringLiteral("understanding-road-signs.pdf"),
        true,
        {QStringLiteral("Understanding Road Signs"), QStringLiteral("Road Signs"),
         QStringLiteral("A sign's shape and colour tell you what kind of message it carries "
                        "before you can read it. Learn the families first and the details follow."),
         Sign::Stop,
         {
             {QStringLiteral("Shapes and colours"),
              {QStringLiteral("Round signs give orders. A red ring tells you what you must not do "
                              "or a limit you must keep; a blue disc tells you what you must do."),
               QStringLiteral("Triangles with a red border, point upwards, warn of a hazard ahead: "
                              "a bend, a junction, a crossing, animals on the road. Read them early "
                              "and adjust your speed before you reach the hazard."),
               QStringLiteral("Rectangles give information: directions, distances, services.")},
              Sign::None},
             {QStringLiteral("The stop sign"),
              {QStringLiteral("The stop sign is the only eight-sided sign, so you can recognise it "
                              "even from behind or when it is dirty."),
               QStringLiteral("Stop completely with your front bumper behind the stop line. Rolling "
                              "slowly over the line is not a stop. Look both ways and go only when "
                              "the way is clear.")},
              Sign::Stop},
             {QStringLiteral("Give way"),
              {QStringLiteral("The give-way sign is a triangle standing on its point. Traffic on "
                              "the road you are entering has priority: slow down, look, and stop if "
                              "you must. If the road is clear you need not stop."),
               QStringLiteral("At a give-way line without a sign the rule is the same.")},
              Sign::GiveWay},
             {QStringLiteral("Speed limit signs"),
              {QStringLiteral("A number inside a red ring is the highest speed allowed from that "
                              "sign until another limit is shown. It is a limit, not a target."),
               QStringLiteral("Rain, fog, darkness, road works and people near the road are all "
                              "reasons to drive below the limit.")},
              Sign::SpeedLimit60},
             {QStringLiteral("No entry"),
              {QStringLiteral("A red disc with a white bar means no vehicle may enter. You will "
                              "usually see it at the exit end of a one-way street. If you have "
                              "missed your turning, go on and find a safe place to turn round.")},
              Sign::NoEntry},
         }},
        DocumentKind::Pdf,
        1};

    // The opening sign and the section signs are independent: this guide starts with the 120 km/h
    // sign while its first section shows the 60 km/h one. The two-second rule gives a gap that
    // grows with speed by itself: at 60 km/h a car covers about 17 metres a second, so the gap is
    // about 33 metres, and at 120 km/h about 67. The advice to double the gap on a wet road
    // matches the answers marked right in the speed test and the drill.
    tutorials << SeedTutorial{
        QStringLiteral("Speed Limits and Stopping Distances"),
        QStringLiteral("Why speed matters more than you think, and how to keep a safe gap."),
        QStringLiteral("Rules of the Road"),
        QStringLiteral("speed-and-stopping.pdf"),
        false,
        {QStringLiteral("Speed Limits and Stopping Distances"), QStringLiteral("Rules of the Road"),
         QStringLiteral("Most crashes would be less serious, or would not happen, at a lower "
                        "speed. This guide shows why."),
         Sign::SpeedLimit120,
         {
             {QStringLiteral("Limits are a maximum"),
              {QStringLiteral("The posted limit is the highest speed allowed in perfect conditions. "
                              "The right speed is the one at which you can stop in the distance you "
                              "can see to be clear."),
               QStringLiteral("In towns, people step out between parked cars and children "
                              "misjudge traffic. Drive as if someone will.")},
              Sign::SpeedLimit60},
             {QStringLiteral("Thinking distance and braking distance"),
              {QStringLiteral("Stopping distance is the distance you travel while you react plus "
                              "the distance you travel while braking. Reaction takes around a "
                              "second even for an alert driver, longer when tired or distracted."),
               QStringLiteral("Braking distance grows with the square of your speed: at twice the "
                              "speed you need about four times the distance to brake.")},
              Sign::None},
             {QStringLiteral("The two-second rule"),
              {QStringLiteral("Pick a fixed point such as a post. When the vehicle ahead passes it, "
                              "say \"only a fool breaks the two-second rule\". If you reach the "
                              "point before you finish, you are too close."),
               QStringLiteral("Double the gap on wet roads and make it larger still on gravel, in "
                              "fog or behind large vehicles that hide the road ahead.")},
              Sign::None},
             {QStringLiteral("Overtaking"),
              {QStringLiteral("Overtake only when you can see far enough ahead to complete the "
                              "move without forcing anyone to slow down. Never on a bend, near the "
                              "top of a hill, at a junction or where a solid line is on your side."),
               QStringLiteral("Mirror, signal, check the blind spot, then go. Return to the left "
                              "when you can see the overtaken vehicle in your mirror.")},
              Sign::None},
         }},
        DocumentKind::Pdf,
        1};

    // Holds the same keep-left rules that the junctions test asks about: clockwise travel, giving
    // way to the right, and signalling left after passing the exit before one's own. A demo for a
    // country that keeps right would need this text, the right answers in that test and the
    // overtaking question changed together. The give-way sign is used twice, for the document and
    // for its last section; a sign may be repeated freely, as it is a plain value and not a
    // reference to a file.
    tutorials << SeedTutorial{
        QStringLiteral("Roundabouts and Junctions"),
        QStringLiteral("Priority, lane choice and signals, step by step."),
        QStringLiteral("Rules of the Road"),
        QStringLiteral("roundabouts-and-junctions.pdf"),
        true,
        {QStringLiteral("Roundabouts and Junctions"), QStringLiteral("Rules of the Road"),
         QStringLiteral("Junctions are where paths cross, and where most town crashes happen. "
                        "A clear routine keeps you and everyone else safe."),
         Sign::GiveWay,
         {
             {QStringLiteral("Approaching a junction"),
              {QStringLiteral("Check your mirrors, signal in good time and take up the right "
                              "position: near the left for a left turn, just left of the centre "
                              "line for a right turn."),
               QStringLiteral("Slow down early. You need time to look in every direction, "
                              "including for pedestrians crossing the road you are turning into.")},
              Sign::None},
             {QStringLiteral("Priority"),
              {QStringLiteral("At a stop or give-way sign, traffic on the other road goes first. "
                              "Where there are no signs, give way to traffic on the main road."),
               QStringLiteral("When you turn right, oncoming traffic going straight on has "
                              "priority. Wait at the turning point with your wheels straight, so "
                              "that a shunt from behind does not push you into its path.")},
              Sign::Stop},
             {QStringLiteral("Four-way stops"),
              {QStringLiteral("Every driver stops. The first to arrive and stop is the first to go. "
                              "If two arrive together, be patient and make eye contact.")},
              Sign::None},
             {QStringLiteral("Roundabouts"),
              {QStringLiteral("Traffic goes round clockwise. Give way to traffic already on the "
                              "roundabout, which comes from your right."),
               QStringLiteral("Going left: signal left and keep left. Going straight on: no signal "
                              "on approach, signal left after passing the exit before yours. Going "
                              "right: signal right, keep to the inside, then signal left as you "
                              "pass the exit before yours.")},
              Sign::GiveWay},
         }},
        DocumentKind::Pdf,
        1};

    // The description is absent here, given as std::nullopt and not as an empty string, so code
    // that reads the list must check for a value before using it. The file and its contents are
    // complete all the same: a missing description says nothing about the document. There is no
    // sign at any level either, so this guide is made up of text alone.
    tutorials << SeedTutorial{
        QStringLiteral("Clutch Control and Moving Off"),
        std::nullopt,
        QStringLiteral("Vehicle Control"),
        QStringLiteral("clutch-control.pdf"),
        false,
        {QStringLiteral("Clutch Control and Moving Off"), QStringLiteral("Vehicle Control"),
         QStringLiteral("Smooth control of the clutch is the skill that makes every other "
                        "manoeuvre easier. Practise it somewhere quiet before you need it in traffic."),
         Sign::None,
         {
             {QStringLiteral("Cockpit drill"),
              {QStringLiteral("Before you start the engine: doors closed, seat adjusted so you can "
                              "press the clutch fully down with a slight bend in the knee, head "
                              "restraint level with your eyes, mirrors set, seat belt on."),
               QStringLiteral("Check the handbrake is on and the gear lever is in neutral before "
                              "you turn the key.")},
              Sign::None},
             {QStringLiteral("Finding the biting point"),
              {QStringLiteral("With the clutch down and first gear selected, add a little power and "
                              "raise the clutch slowly until the engine note drops and the front of "
                              "the car lifts slightly. That is the biting point. Keep your foot "
                              "still there."),
               QStringLiteral("Raise the clutch too quickly and the engine stalls; too slowly with "
                              "too much power and the clutch wears and smells.")},
              Sign::None},
             {QStringLiteral("Moving off safely"),
              {QStringLiteral("Prepare, then observe: mirrors and a look over your right shoulder "
                              "into the blind spot. Signal if anyone would benefit."),
               QStringLiteral("Release the handbrake, raise the clutch a little more and add power "
                              "as the car moves. Check the mirror again once you are under way.")},
              Sign::None},
             {QStringLiteral("Hill starts"),
              {QStringLiteral("Use a little more power than on the flat and hold the biting point "
                              "until you feel the car pull against the handbrake. Then release the "
                              "handbrake and the car will move forward, not back."),
               QStringLiteral("If the car starts to roll back, press the footbrake, apply the "
                              "handbrake and start again. There is no shame in a second try.")},
              Sign::None},
             {QStringLiteral("Stopping"),
              {QStringLiteral("Mirrors, signal, then brake gently and progressively. Press the "
                              "clutch down just before the car stops so the engine does not stall. "
                              "Handbrake on, neutral, then release the pedals.")},
              Sign::None},
         }},
        DocumentKind::Pdf,
        1};

    // A section may have any number of paragraphs: the one on rain has three, while those on
    // glare, animals and fatigue have one each. Code that goes through the sections should not
    // count on a pair. The advice on dazzling lights and on aquaplaning matches answers marked
    // right in the night driving and speed tests, so a learner would meet a contradiction if just
    // one side were edited.
    tutorials << SeedTutorial{
        QStringLiteral("Night Driving and Bad Weather"),
        QStringLiteral("See and be seen: headlights, glare, rain and fog."),
        QStringLiteral("Safety"),
        QStringLiteral("night-and-weather.pdf"),
        true,
        {QStringLiteral("Night Driving and Bad Weather"), QStringLiteral("Safety"),
         QStringLiteral("At night and in bad weather you see less, and others see less of you. "
                        "Slow down so that you can stop within the distance you can see."),
         Sign::None,
         {
             {QStringLiteral("Headlights"),
              {QStringLiteral("Use dipped headlights from sunset to sunrise and whenever visibility "
                              "is poor. Use full beam on unlit roads, and dip it for oncoming "
                              "traffic and when following another vehicle."),
               QStringLiteral("Keep headlights, windows and mirrors clean: a dirty windscreen "
                              "scatters light and makes glare far worse.")},
              Sign::None},
             {QStringLiteral("Glare"),
              {QStringLiteral("If an oncoming driver dazzles you, do not reply with full beam. Look "
                              "towards the left edge of the road, slow down and stop if you cannot "
                              "see.")},
              Sign::None},
             {QStringLiteral("Animals and pedestrians"),
              {QStringLiteral("People walking on rural roads at night are very hard to see, "
                              "especially in dark clothes. So are cattle and goats. Drive at a "
                              "speed that lets you stop within the reach of your lights.")},
              Sign::None},
             {QStringLiteral("Rain"),
              {QStringLiteral("The first rain after a dry spell lifts oil from the road and makes "
                              "it slippery. Double your following distance, brake gently and "
                              "early, and avoid sudden steering."),
               QStringLiteral("If the car aquaplanes, ease off the accelerator and hold the wheel "
                              "straight until the tyres grip again. Do not brake hard."),
               QStringLiteral("Never drive into flowing water across the road: a few centimetres "
                              "can move a car.")},
              Sign::None},
             {QStringLiteral("Fatigue"),
              {QStringLiteral("Tiredness kills. Plan a break every two hours on long trips and stop "
                              "as soon as you feel drowsy. Fresh air and loud music do not help for "
                              "long.")},
              Sign::None},
         }},
        DocumentKind::Pdf,
        1};

    // The opposite case to a guide with signs in its sections: here the document has a sign, but
    // not one of its four sections does. The two levels therefore have to be looked at separately,
    // and a sign on the document must not be taken as a default for its sections. The advice on
    // zebra crossings, the white cane and looking for cyclists before opening a door backs up
    // questions in the pedestrians test.
    tutorials << SeedTutorial{
        QStringLiteral("Sharing the Road with Pedestrians and Cyclists"),
        QStringLiteral("The people who are hurt most when things go wrong."),
        QStringLiteral("Safety"),
        QStringLiteral("sharing-the-road.pdf"),
        false,
        {QStringLiteral("Sharing the Road with Pedestrians and Cyclists"), QStringLiteral("Safety"),
         QStringLiteral("People on foot and on bicycles have no protection but your attention. "
                        "Give them time and room."),
         Sign::NoEntry,
         {
             {QStringLiteral("Pedestrian crossings"),
              {QStringLiteral("At a zebra crossing, stop for anyone who has stepped onto it and be "
                              "ready to stop for people waiting at the kerb. Never overtake near "
                              "a crossing: the vehicle you pass may be stopping for someone you "
                              "cannot see."),
               QStringLiteral("When turning into a side road, give way to people already "
                              "crossing it.")},
              Sign::None},
             {QStringLiteral("Children, the elderly and disabled people"),
              {QStringLiteral("Children act on impulse and are hidden by parked cars. Near schools "
                              "and play areas, slow right down."),
               QStringLiteral("A person with a white cane may be blind or partly sighted. Older "
                              "people may need more time to cross. Be patient.")},
              Sign::None},
             {QStringLiteral("Cyclists"),
              {QStringLiteral("Give cyclists at least as much room as a car when overtaking, and "
                              "more at speed. They may swerve round potholes without warning."),
               QStringLiteral("Check for cyclists on your left before turning left and before "
                              "opening your door.")},
              Sign::None},
             {QStringLiteral("Parking considerately"),
              {QStringLiteral("Do not park on pavements, on crossings, at bus stops or close to "
                              "junctions: a parked car there forces people on foot into the road "
                              "and hides them from other drivers.")},
              Sign::None},
         }},
        DocumentKind::Pdf,
        1};

    // A tutorial that is announced but has no document: the file name is a null string and the
    // contents are left empty. Its kind is still Pdf, so the kind alone does not tell whether
    // there is a file; the file name has to be checked first. It differs from the checklist
    // further down, which does have a file name, and so a link, but no file behind it.
    tutorials << SeedTutorial{
        QStringLiteral("Preparing for Your Road Test"),
        QStringLiteral("What the examiner looks for. The document is on its way."),
        QStringLiteral("Rules of the Road"),
        QString(),
        false,
        {},
        DocumentKind::Pdf,
        1};

    // The contents give just a title and a category, with no opening text and no sections, so the
    // pages of this document are not described in this list as those of the guides are. Its own
    // kind, Handbook, sets it apart from them, and it is the document that
    // SeedOptions::withoutHandbook leaves out. The entry stays in the list either way, so its link
    // can exist while the file does not. The size quoted in the description is plain text and does
    // not follow the real file.
    tutorials << SeedTutorial{
        QStringLiteral("The Complete Learner's Handbook"),
        QStringLiteral("Every guide in one volume, with full-page plates from the practice yard. "
                       "A large download (about 25 MB)."),
        QStringLiteral("Rules of the Road"),
        QStringLiteral("learners-handbook.pdf"),
        true,
        {QStringLiteral("The Complete Learner's Handbook"), QStringLiteral("Rules of the Road"), {},
         Sign::None, {}},
        DocumentKind::Handbook,
        2};

    // Listed with a link, but the file was never uploaded.
    tutorials << SeedTutorial{
        QStringLiteral("Road Test Day Checklist"),
        QStringLiteral("What to bring and what to expect on the day."),
        QStringLiteral("Rules of the Road"),
        QStringLiteral("road-test-day-checklist.pdf"),
        true,
        {},
        DocumentKind::Missing,
        2};

    // The link leads to a web page about the document, not to the document.
    tutorials << SeedTutorial{
        QStringLiteral("First Aid at the Roadside"),
        QStringLiteral("What to do, and what not to do, until help arrives."),
        QStringLiteral("Safety"),
        QStringLiteral("first-aid-at-the-roadside.html"),
        false,
        {QStringLiteral("First Aid at the Roadside"), QStringLiteral("Safety"),
         QStringLiteral("This guide is being revised with the ambulance service. The new edition "
                        "will be published here soon."),
         Sign::None, {}},
        DocumentKind::WebPage,
        2};

    // The kind and the file name have to be read together, as neither settles the matter alone.
    // Pdf with a name is a guide to draw, Pdf without one has no document yet, Missing has a name
    // that must stay without a file, and WebPage has a name ending in .html and contents with
    // opening text but no sections.
    return tutorials;
}

namespace {

// Ages of attempts are written in seconds before the moment of seeding, not as dates, so the
// history looks equally recent whenever a folder is seeded. With this unit, 26 * kHour is 93600
// seconds, or one day and two hours back. The 64-bit type carries over to the products, so long
// spans do not depend on the width of int.
constexpr qint64 kHour = 3600;
// A fixed span of 86400 seconds and not a calendar day, so where clocks change for summer time an
// attempt may land an hour off the same time of day. It can be mixed with plain seconds: 3 * kDay
// + 5400 is three days and an hour and a half, or 264600 seconds.
constexpr qint64 kDay = 24 * kHour;

} // namespace

// An attempt lists the exam title, its age in seconds, the indexes answered wrongly, the indexes
// left out, the time taken in seconds if known, and the seed version. Whatever is in neither list
// counts as right, so an index must lie within the exam and appear in one list at most. The newer
// mock attempt has six wrong and two left out, which gives 34 of 42. Attempts of version 1 come
// first, then those of version 2, each group from newest to oldest, so the whole list is not
// sorted by age.
QList<SeedLearner> seedLearners()
{
    // Passed and failed attempts from today back to some weeks ago, answers
    // right, wrong and left out, and one the school recorded without a time.
    const QList<SeedAttempt> history = {
        {QStringLiteral("Road Signs"), 3 * kHour, {4}, {}, 512, 1},
        {QStringLiteral("Junctions and Roundabouts"), 26 * kHour, {1, 3, 6, 9, 10}, {}, 1104, 1},
        {QStringLiteral("Speed, Overtaking and Following Distance"), 3 * kDay + 5400, {7, 8}, {}, 745, 1},
        {QStringLiteral("Road Signs"), 10 * kDay + 2 * kHour, {0, 2, 5, 7}, {9}, 880, 1},
        {QStringLiteral("One-Minute Drill"), 25 * 60, {}, {}, 41, 2},
        {QStringLiteral("Quick Check"), 5 * kHour, {1}, {}, 95, 2},
        {QStringLiteral("Pedestrians, Parking and Night Driving"), 30 * kHour, {2, 5}, {}, 540, 2},
        {QStringLiteral("Full Mock Test"), 2 * kDay + 4 * kHour, {3, 7, 12, 18, 25, 33}, {40, 41}, 2610, 2},
        {QStringLiteral("One-Minute Drill"), 4 * kDay, {0, 3}, {4}, 60, 2},
        {QStringLiteral("Junctions and Roundabouts"), 6 * kDay + 3 * kHour, {0, 4}, {}, 980, 2},
        {QStringLiteral("Pedestrians, Parking and Night Driving"), 13 * kDay, {0, 1, 3, 6}, {}, std::nullopt, 2},
        {QStringLiteral("Full Mock Test"), 17 * kDay + 5 * kHour,
         {1, 2, 4, 6, 9, 11, 15, 17, 20, 22, 26, 29, 31, 36}, {}, 2700, 2},
        {QStringLiteral("Speed, Overtaking and Following Distance"), 24 * kDay, {1, 3, 5, 7}, {}, 700, 2},
        {QStringLiteral("Road Signs"), 38 * kDay + 6 * kHour, {0, 1, 2, 3, 5, 6}, {8, 9}, 1260, 2},
    };
    // Two accounts, both of seed version 1: one active with the whole history, one inactive with
    // none. The history mixes versions, four attempts of version 1 and ten of version 2, so the
    // version of the learner cannot stand for that of the attempts: a folder seeded with version 1
    // already has the learner but still needs the ten newer attempts. Phone numbers and codes are
    // kept as text, which preserves a leading plus sign or zero. The empty braces are a valid
    // empty history, not an unknown one.
    return {
        {QStringLiteral("+263771234567"), QStringLiteral("Tendai"), QStringLiteral("Moyo"),
         QStringLiteral("drive-safe-2026"), QStringLiteral("246810"), true, history, 1},
        // Registered but not yet paid: the school has issued a code, the account waits.
        {QStringLiteral("+263779876543"), QStringLiteral("Rudo"), QStringLiteral("Ncube"),
         QStringLiteral("learn-2-drive"), QStringLiteral("135790"), false, {}, 1},
    };
}

} // namespace qorvan::backend
