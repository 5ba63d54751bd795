// A messenger file that asks the application object whether it quits.
inline bool quittingNow()
{
    return App() && App()->quitting();
}
