#pragma once
// The settings store of the running system: one XML property list per
// domain, $XDG_CONFIG_HOME/perlwing-photos/<domain>.plist (~/.config when the
// variable is unset, empty or not an absolute path; ~ is PWUserHome(), the
// cache's home too).
//
// How it works. The file is read when the store is made and again at every
// synchronize. Values set since the last synchronize wait in memory, above
// what the file holds; synchronize then takes an exclusive lock (flock on
// the settings folder), reads the file afresh so that keys stored by another
// process are kept, lays the waiting values over it, and writes the whole
// dictionary through PWAtomicFile: a reader never sees half a file, and two
// processes storing at once each leave a whole one with both their keys.
// Registered defaults live in memory only and are never written.
//
// A damaged file, or one that is not a dictionary, reads as empty and one log
// line says so ("missing" is only a file the open did not find). It stays on
// disk untouched: synchronize never writes over a file it could not read in
// full, since every key it holds would be lost; it answers false with a
// second line, and the values set stay waiting in memory. Main thread only,
// like every PWDefaults.

#include <optional>
#include <set>
#include <string>

#include "PWDefaults.h"
#include "PWPropertyList.h"

class PWDefaultsFile : public PWDefaults {
public:
    // The store of domain in the user's configuration folder.
    explicit PWDefaultsFile(const std::string &domain);
    // The store of domain in folder (made when first written).
    PWDefaultsFile(const std::string &domain, const std::string &folder);

    // $XDG_CONFIG_HOME/perlwing-photos, or ~/.config/perlwing-photos.
    static std::string configFolder();

    const std::string &path() const { return path_; }

    void registerDefaults(const std::map<std::string, PWDefaultValue> &values) override;
    long long integerForKey(const std::string &key) override;
    bool boolForKey(const std::string &key) override;
    std::optional<std::string> stringForKey(const std::string &key) override;
    void setInteger(long long value, const std::string &key) override;
    void setBool(bool value, const std::string &key) override;
    void setString(const std::string &value, const std::string &key) override;
    bool synchronize() override;

    // Takes the stored value of key away at the next synchronize, so that
    // key reads as its registered default again (not part of PWDefaults:
    // only the command line removes a setting).
    void removeValue(const std::string &key);

private:
    // The file's dictionary; an empty one when no file is there; nothing
    // (logged once per damage) when it is damaged or not a dictionary.
    std::optional<PWPropertyList::Dictionary> readStored();
    const PWPropertyList *lookup(const std::string &key) const;
    void change(const std::string &key, PWPropertyList value);

    std::string folder_;
    std::string path_;
    PWPropertyList::Dictionary registered_;  // never written
    PWPropertyList::Dictionary stored_;      // as last read from the file
    PWPropertyList::Dictionary changed_;     // set since the last synchronize
    std::set<std::string> removed_;          // removed since the last synchronize
    std::string damage_;                     // the last damage logged; "" = none
};
