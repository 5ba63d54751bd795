// The application itself may call App().
inline void front()
{
    App()->bringToFront(true);
}
