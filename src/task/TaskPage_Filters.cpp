// PLACEHOLDER: replaced whole by the pages branch.
#include "task/TaskPage_Filters.h"
