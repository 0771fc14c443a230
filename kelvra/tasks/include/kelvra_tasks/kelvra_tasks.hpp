#pragma once

// Everything kelvra_tasks offers: the task pools, tasks, futures, the blocking pool, thread executors and
// parallel slices. One include
// for a program that uses the module; the module's own sources and other modules include the single headers
// they need.

#include "kelvra_tasks/blocking.hpp"
#include "kelvra_tasks/future.hpp"
#include "kelvra_tasks/parallel.hpp"
#include "kelvra_tasks/task.hpp"
#include "kelvra_tasks/task_pool.hpp"
#include "kelvra_tasks/task_set.hpp"
#include "kelvra_tasks/thread_executor.hpp"
#include "kelvra_tasks/usages.hpp"
