#pragma once
#include <QtGlobal>

// Numbers what arrives from the engine in the order it arrived, across every feed and thread of
// the process: a batch with a higher number was taken later. Never 0, so 0 can mean "no batch".
// The engine orders its feeds by what the interface has taken, so these numbers are the order in
// which the engine made the batches (its start of a run before the run's log lines).
quint64 TakeFeedArrival();
