#pragma once

#include "media.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorvan::backend {

// The demo course: the school drives on the left, as at home.

// The version of the demo content. Content is only ever added: each exam,
// tutorial, learner and past attempt carries the version that brought it
// (`since`), and a data folder seeded with an older version gets exactly the
// items newer than its own on its next start. Raise this with every addition.
inline constexpr int kSeedVersion = 2;

struct SeedQuestion
{
    QString text;
    Sign image = Sign::None;
    QStringList answers;
    int correctIndex = 0;
    // A picture the question names but the server never has: its URL answers 404.
    QString missingImageName;
};

struct SeedExam
{
    QString title;
    QString description;
    int durationMinutes = 10;
    QList<SeedQuestion> questions;
    int since = 1;
};

// What the server keeps under a tutorial's document name.
enum class DocumentKind {
    Pdf,      // `document` drawn as a PDF
    Handbook, // the long handbook PDF, drawn from every tutorial's sections
    WebPage,  // a small HTML page (title and summary of `document`), served as text/html
    Missing,  // nothing: the link answers 404
};

struct SeedTutorial
{
    QString title;
    std::optional<QString> description;
    QString category;
    // The document's file name under media/tutorials/; empty when the tutorial has no document yet.
    QString pdfName;
    // Whether the list shows the document as a full URL or as a path on this server.
    bool absoluteUrl = false;
    TutorialDocument document;
    DocumentKind kind = DocumentKind::Pdf;
    int since = 1;
};

// One earlier attempt of a seeded learner. Questions are counted from 0 in
// exam order; those not listed as wrong or unanswered were answered right.
struct SeedAttempt
{
    QString examTitle;
    qint64 secondsAgo = 0; // before the seeding that adds it
    QSet<int> wrong;
    QSet<int> unanswered;
    std::optional<qint64> durationSeconds; // none: recorded without a duration
    int since = 1;
};

struct SeedLearner
{
    QString phoneNumber;
    QString firstName;
    QString lastName;
    QString password;
    QString signInToken;
    bool active = false;
    QList<SeedAttempt> history;
    int since = 1;
};

QList<SeedExam> seedExams();
QList<SeedTutorial> seedTutorials();
QList<SeedLearner> seedLearners();

// Pages of the handbook; each adds about 80 KB, so the file passes 20 MB.
inline constexpr int kHandbookPages = 320;

} // namespace qorvan::backend
