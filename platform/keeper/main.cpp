// The keeper's executable; see keeper.h. The shell starts it with its end
// of the socket as descriptor 3.
#include "platform/keeper/keeper.h"

int main() {
  return tarsel::platform::keeper::run();
}
