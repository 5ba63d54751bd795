// A bundle format file that reads the node through the application object.
inline void* nodeOfTheApp()
{
    return velloq::App()->node();
}
