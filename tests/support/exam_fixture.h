#pragma once

#include "app/app_context.h"
#include "providers/exam_provider.h"
#include "services/json.h"
#include "support/fake_http_server.h"
#include "support/session_fixture.h"
#include "support/test_helpers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace qorvan::test {

// An exam's detail object: `questions` questions of three answers each.
// Question i (from 1) has id 100 + i and the text "Question i"; its answers
// have ids 1000 + 10 i + 1..3 and the texts "Answer i.1" .. "Answer i.3".
// `minutes` absent leaves "duration_minutes" out.
inline JsonObject examDetail(int questions, std::optional<JsonValue> minutes = JsonValue(1), qint64 id = 6)
{
    JsonArray list;
    for (int i = 1; i <= questions; ++i) {
        JsonArray answers;
        for (int j = 1; j <= 3; ++j)
            answers.push_back(JsonObject{{"id", 1000 + 10 * i + j}, {"text", json::fromText(QStringLiteral("Answer %1.%2").arg(i).arg(j))}});
        list.push_back(JsonObject{{"id", 100 + i}, {"text", json::fromText(QStringLiteral("Question %1").arg(i))}, {"answers", answers}});
    }
    JsonObject exam{{"id", id}, {"title", "One-Minute Drill"}, {"description", "Five quick questions against the clock."}};
    if (minutes)
        exam["duration_minutes"] = *minutes;
    exam["questions"] = list;
    return exam;
}

// The id of answer `position` (from 1) of question `question` (from 1) in examDetail().
constexpr qint64 answerId(int question, int position) { return 1000 + 10 * question + position; }
constexpr qint64 questionId(int question) { return 100 + question; }

inline ScriptedReply jsonReply(const JsonValue &body, int status = 200, int delayMs = 0)
{
    ScriptedReply reply = ScriptedReply::json(status, json::serialize(body));
    reply.delayMs = delayMs;
    return reply;
}

// A small PNG picture in one colour.
inline QByteArray pngPicture(int width = 320, int height = 180, QColor colour = QColor(0x1E, 0x88, 0xE5))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// One run against the fake backend as the exam screens meet it: signed in,
// the exam state object made, and its local-database line logged before the
// capture of log lines starts.
struct ExamRun
{
    ExamRun()
    {
        listening = server.listen();
        app = std::make_unique<TestApp>(server.url(QStringLiteral("/api/")), QStringLiteral("tok-1"));
        QCoro::waitFor(app->context->registry().lookup<ExamProvider>()->localDatabase()->whenOpened());
        // The attempts file too, which the first submission would open.
        app->context->outbox();
        QCoro::waitFor(app->context->attemptsDatabase().whenOpened());
        log = std::make_unique<LogCapture>();
    }

    FakeHttpServer server;
    bool listening = false;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<LogCapture> log;
};

// Puts a page on the stack the way the window does (the router announces it),
// then makes the screen's state object, which belongs to that page.
template<typename State>
std::unique_ptr<State> showRoute(const QString &path)
{
    AppContext::current()->router().go(path);
    return std::make_unique<State>();
}

template<typename State>
std::unique_ptr<State> showPushed(const QString &screen, const QVariantMap &arguments = {})
{
    AppContext::current()->router().push(screen, arguments);
    return std::make_unique<State>();
}

} // namespace qorvan::test
