#pragma once

#include <QString>
#include <functional>
#include <optional>

// Where the login token is kept between runs and shared with the town's web site. The session talks
// to it through this interface; the program's store is the token bridge (Auth). Main thread only.
class TokenStore {
public:
    using Answer = std::function<void(std::optional<QString> token)>;

    virtual ~TokenStore() = default;

    // Answers the stored token, or none, on the main thread (possibly before the call returns).
    virtual void token(Answer answer) = 0;
    // Makes the token the stored one.
    virtual void save(const QString& token) = 0;
    // Forgets the stored token.
    virtual void clear() = 0;
};
