#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace quorelly {

// The application's one error report: a modal critical message box titled
// with the application title, with an error's detail (DetailedError) as the
// box's details. What shows it can be replaced, so tests never block on a box.
class ErrorReport {
public:
    // details: empty for an error without them.
    using Show = std::function<void(const QString& title, const QString& text, const QString& details)>;

    explicit ErrorReport(QWidget* owner);

    void SetShow(Show show) { show_ = std::move(show); }
    void Report(const std::exception& error) const;

    // Runs work and reports what it throws; the one place errors are caught.
    template <typename Work>
    void Guard(Work&& work) const
    {
        try {
            work();
        } catch (const std::exception& error) {
            Report(error);
        }
    }

private:
    Show show_;
};

} // namespace quorelly
