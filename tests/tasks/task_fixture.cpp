/*
 * Gives each task test its own temporary config directory, a fresh context and a captured main
 * window, and undoes them in reverse once the worker has finished. Tests read what tasks post to
 * that window through CollectUntil, which waits per message, or CollectQueued, which drains only
 * what is already queued. Texts and Find then filter by message number.
 */
#include "tests/tasks/task_fixture.h"

#include <fstream>
#include <sstream>

#include "tasks/config.h"

void TaskTest::SetUp() {
    ASSERT_TRUE(m_dir.Create("tasks-test-"));
    SetConfigLocation(m_dir.Path());
    ResetContext();
    m_scope = std::make_unique<PlatformMainWindowScope>(&m_window);
}

void TaskTest::TearDown() {
    // The worker is awaited before the context closes; a timeout is recorded as a failure but
    // teardown still goes on.
    EXPECT_TRUE(WaitForWorker(60000));
    GetContext()->CloseContext();
    m_scope.reset();
    SetConfigLocation("");
    ResetContext();
}

std::vector<PostedMessage> TaskTest::CollectUntil(unsigned last, unsigned timeoutMs) {
    std::vector<PostedMessage> messages;
    PostedMessage message;
    // The timeout bounds each wait, not the whole collection; messages after `last` stay queued
    // for the next call.
    while (m_window.Take(&message, timeoutMs)) {
        const unsigned number = message.message;
        messages.push_back(std::move(message));
        if (number == last) {
            return messages;
        }
    }
    // Reached when a wait times out; whatever did arrive is still returned for the test to
    // inspect.
    ADD_FAILURE() << "message " << last << " did not arrive; " << messages.size() << " others did";
    return messages;
}

std::vector<PostedMessage> TaskTest::CollectQueued() {
    std::vector<PostedMessage> messages;
    PostedMessage message;
    while (m_window.Take(&message, 0)) {
        messages.push_back(std::move(message));
    }
    return messages;
}

std::vector<std::string> TaskTest::Texts(const std::vector<PostedMessage>& messages,
                                         unsigned number) {
    std::vector<std::string> texts;
    for (const PostedMessage& message : messages) {
        if (message.message == number) {
            texts.push_back(message.text);
        }
    }
    return texts;
}

const PostedMessage* TaskTest::Find(const std::vector<PostedMessage>& messages, unsigned number) {
    for (const PostedMessage& message : messages) {
        if (message.message == number) {
            return &message;
        }
    }
    return nullptr;
}

std::string TaskTest::WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = m_dir.File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return path;
}

std::string TaskTest::ReadFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
