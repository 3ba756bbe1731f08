// PLACEHOLDER: replaced whole by the pages branch.
#include "task/TaskPage_Schedule.h"
