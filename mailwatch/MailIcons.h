#pragma once
#include <QIcon>

namespace orv {

// The program icon (an envelope) and the connecting window's icon (an
// envelope with a signal arc), drawn at run time.
QIcon MailWatchIcon();
QPixmap ConnectingPixmap(int size);

}  // namespace orv
