/*
 * Follows the server address from typed text through the stored setting to the URL used for
 * connections. Writing brings the text into its final form, while reading only adds a missing
 * slash and leaves the store alone. Text that gives no usable URL is still kept and shown as it
 * is, and only the base URL falls back to the default. Tests that use the setting work on scoped
 * preferences.
 */
#include "session/Config.h"
#include "session/Prefs.h"
#include "session/SessionEnv.h"

#include <gtest/gtest.h>

TEST(Config, WritingTheServerAddressNormalisesIt)
{
    testsupport::ScopedPrefs prefs;
    const QString fallback = Config::defaultServer();
    struct Case {
        QString typed;
        QString stored;
    };
    const std::vector<Case> cases = {
        {" 10.0.0.5:8787 ", "http://10.0.0.5:8787/"},
        {"", fallback},
        {" \n\t ", fallback},
        {"HTTPS://Town.Example", "HTTPS://Town.Example/"},
        {"ws://host:1", "http://ws://host:1/"},
        {"https://a.b/", "https://a.b/"},
        {"https://a.b/town", "https://a.b/town/"},
        {"httpfoo", "httpfoo/"}, // any text that begins with the letters counts as having a scheme
        // A host in another script is stored in the ASCII form a connection can use.
        {"http://小镇.example/", "http://xn--yeto54k.example/"},
        {" 小镇.example:8787/广场 ", "http://xn--yeto54k.example:8787/%E5%B9%BF%E5%9C%BA/"},
        {"http://小 镇/", "http://小 镇/"}, // no URL to convert: stored as typed, refused by the dialog
    };
    for (const Case& c : cases) {
        Config::setServerString(c.typed);
        EXPECT_EQ(prefs.store().value("serverURL").toString(), c.stored) << c.typed.toStdString();
        EXPECT_EQ(Config::serverString(), c.stored);
    }
}

TEST(Config, TheServerDialogRefusesAnAddressThatGivesNoConnection)
{
    for (const char* fine : {"", "10.0.0.5:8787", "https://town.example/a", "小镇.example", "http://u:p@h/"})
        EXPECT_FALSE(Config::serverProblem(QString::fromUtf8(fine))) << fine;
    for (const char* bad :
         {"http://小 镇/", "http://exa mple.com", "http:///path", "http://a{b}.c", "http://h:99999/"})
        EXPECT_EQ(Config::serverProblem(QString::fromUtf8(bad)), "这个地址用不了，请检查主机名和端口") << bad;
}

TEST(Config, ReadingAddsTheSlashWithoutRewritingTheStore)
{
    testsupport::ScopedPrefs prefs;
    EXPECT_EQ(Config::serverString(), "http://127.0.0.1:8787/");
    EXPECT_EQ(Config::baseURL(), QUrl("http://127.0.0.1:8787/"));
    prefs.store().setValue("serverURL", "http://h:1");
    EXPECT_EQ(Config::serverString(), "http://h:1/");
    EXPECT_EQ(prefs.store().value("serverURL").toString(), "http://h:1");
    EXPECT_EQ(Config::baseURL(), QUrl("http://h:1/"));
}

TEST(Config, AnAddressThatIsNotAUrlFallsBackForTheBaseUrlOnly)
{
    testsupport::ScopedPrefs prefs;
    for (const char* bad : {"http://exa mple.com", "http://a{b}.c", "http://中文.cn"}) {
        // Written straight into the store, past the conversion setServerString does, so even the
        // host in another script stays unconverted and baseURL() takes the default.
        prefs.store().setValue("serverURL", QString::fromUtf8(bad));
        EXPECT_EQ(Config::serverString(), QString::fromUtf8(bad) + "/");
        EXPECT_EQ(Config::baseURL(), QUrl(Config::defaultServer())) << bad;
    }
}

TEST(Config, VersionComesFromTheBuild)
{
    EXPECT_EQ(Config::version(), "2.0");
}
