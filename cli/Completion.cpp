#include "cli/Completion.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "cli/ManPage.h"

namespace {

bool TakesValues(const CLI::Option& option) { return option.get_items_expected_max() > 0; }

std::string Join(const std::vector<std::string>& words, const std::string& between) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : between) + word;
    return out;
}

// The description's first clause, short enough for a completion menu.
std::string Summary(const std::string& description) {
    std::string text = description;
    for (const char* end : {"; ", ". ", " (", ": {"}) {
        const size_t at = text.find(end);
        if (at != std::string::npos && at > 0) text.erase(at);
    }
    constexpr size_t kMenuWidth = 70;
    if (text.size() > kMenuWidth) {
        const size_t space = text.rfind(' ', kMenuWidth);
        text.erase(space == std::string::npos ? kMenuWidth : space);
    }
    return text;
}

// text inside a single-quoted zsh word and an _arguments [description].
std::string ZshQuoted(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else if (c == '[' || c == ']' || c == '\\' || c == ':')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string CCompletion::Bash(const CLI::App& app) {
    std::vector<std::string> names;
    std::vector<std::string> valued;
    std::vector<std::string> numbers;
    std::string choices;
    for (const CLI::Option* option : app.get_options({})) {
        if (!option->nonpositional()) continue;
        const CManPage::Entry entry = CManPage::EntryOf(*option);
        names.insert(names.end(), entry.m_vecNames.begin(), entry.m_vecNames.end());
        if (!TakesValues(*option) || !entry.m_strJoined.empty()) continue;
        if (!entry.m_vecChoices.empty())
            choices += "        " + Join(entry.m_vecNames, "|") +
                       ")\n            COMPREPLY=($(compgen -W '" + Join(entry.m_vecChoices, " ") +
                       "' -- \"$cur\"))\n            return ;;\n";
        else if (entry.m_strValue == "N")
            numbers.insert(numbers.end(), entry.m_vecNames.begin(), entry.m_vecNames.end());
        else
            valued.insert(valued.end(), entry.m_vecNames.begin(), entry.m_vecNames.end());
    }
    const std::string name = app.get_name();
    std::string function = "_" + name;
    for (char& c : function)
        if (c == '-') c = '_';
    return "# bash completion for " + name + "  -*- shell-script -*-\n\n" + function +
           "() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    COMPREPLY=()\n"
           "    case $prev in\n" +
           choices +
           (numbers.empty() ? "" : "        " + Join(numbers, "|") + ")\n            return ;;\n") +
           "        " + Join(valued, "|") +
           ")\n"
           "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "            return ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" +
           Join(names, " ") +
           "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "}\n"
           "complete -o filenames -o bashdefault -F " +
           function + " " + name + "\n";
}

std::string CCompletion::Zsh(const CLI::App& app) {
    const std::string name = app.get_name();
    std::string specs;
    for (const CLI::Option* option : app.get_options({})) {
        const CManPage::Entry entry = CManPage::EntryOf(*option);
        const std::string summary = ZshQuoted(Summary(entry.m_strDescription));
        if (!option->nonpositional()) {
            specs += "    '*:" + ZshQuoted(option->get_name()) + ":_files' \\\n";
            continue;
        }
        // A vector's values may be any number: each is completed as one.
        const int items = option->get_items_expected_max();
        const bool repeated = items >= CLI::detail::expected_max_vector_size;
        std::string action;
        if (TakesValues(*option) && entry.m_strJoined.empty()) {
            const std::string value = ZshQuoted(entry.m_strValue);
            if (!entry.m_vecChoices.empty())
                action = ":" + value + ":(" + Join(entry.m_vecChoices, " ") + ")";
            else if (entry.m_strValue == "N")
                action = ":" + value + ": ";
            else {
                // "OLD NEW": a name for each value, when there is one for each.
                std::vector<std::string> words;
                std::istringstream names(entry.m_strValue);
                for (std::string word; names >> word;) words.push_back(ZshQuoted(word));
                if (static_cast<int>(words.size()) != items) words.assign(1, value);
                for (int i = 0; i < (repeated ? 1 : items); ++i)
                    action += ":" +
                              words[std::min<size_t>(static_cast<size_t>(i), words.size() - 1)] +
                              ":_files";
            }
        }
        for (const std::string& optionName : entry.m_vecNames)
            specs += "    '" + std::string(repeated ? "*" : "") + optionName + "[" + summary + "]" +
                     action + "' \\\n";
    }
    specs.erase(specs.size() - 3);  // the last line's continuation
    return "#compdef " + name + "\n# zsh completion for " + name + "\n\n_arguments -s -S \\\n" +
           specs + "\n";
}
