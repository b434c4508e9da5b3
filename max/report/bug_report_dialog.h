#pragma once

// The user's road to a bug report (the "Report Bug..." action, its macro script and the
// QuorinInfo function reportBugDialog): says what the report holds and where it goes, asks
// about the newest captured scene, writes the archive on a worker thread and offers to show
// its folder. One report at a time is written this way.

#include <functional>
#include <string>

#include "max/report/bug_report.h"

namespace quorin::max {

// Main thread. Returns as soon as the worker runs, or the user cancelled.
void reportBugDialog();

// How the dialog starts its worker: runs the task on a thread of its own, or throws
// std::system_error when no thread can start. Tests hold the task or fail the start.
using BugReportWorkerStart = std::function<void(std::function<void()> task)>;
void reportBugDialog(const BugReportWorkerStart& startWorker);

// True from the moment a dialog hands its report to the worker until the archive is written.
bool bugReportBusy();

// What the dialog lists as the report's contents.
std::wstring bugReportReadme(const BugReportPlan& plan);

}  // namespace quorin::max
