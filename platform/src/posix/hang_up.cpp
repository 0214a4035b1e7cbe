// The watch on the display's connection that ends the session when it goes.
#include "hang_up.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

bool hungUp(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

void exitWhenHungUp(int fd) {
  std::thread([fd] {
    pollfd entry{fd, 0, 0};
    while (poll(&entry, 1, -1) < 0) {
    }
    if (hungUp(entry.revents)) _exit(0);
  }).detach();
}
