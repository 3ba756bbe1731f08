#include "net/FtpClient.h"
