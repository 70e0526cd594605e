/*
 * Holds the results and the notification window a run shares with the dialog, sends progress as
 * blocking window messages, and keeps the stop request in an atomic flag that the dialog sets and
 * the passes poll.
 */
#include "engine/batch_job.h"

#include <atomic>

CStringArray g_findResults;
HWND g_hMainWnd = nullptr;

void NotifyBatchStep() { SendMessageW(g_hMainWnd, WM_BATCH_PROGRESS, 1, 1); }
void NotifyBatchDone() { SendMessageW(g_hMainWnd, WM_BATCH_PROGRESS, 0, 0); }

namespace {
std::atomic<bool> g_bStopRequested{false};
}  // namespace

void RequestBatchStop() { g_bStopRequested.store(true); }
void ClearBatchStop() { g_bStopRequested.store(false); }
bool BatchStopRequested() { return g_bStopRequested.load(std::memory_order_relaxed); }
