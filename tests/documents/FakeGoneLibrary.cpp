// A library a fake module needs, kept where the loader does not look (see FakeModule.cpp).
int orloGoneLibrary()
{
    return 0;
}
