// The framework's layer shows alerts through the application object.
inline void alert()
{
    App()->showMessageBox("note");
}
