/*
 * Turns markup into formatted text of a QTextEdit in two passes: the converted text is inserted as
 * a whole, then the recorded style runs are laid over it as character or block formats. For links
 * the target part is cut out of the text first, and PositionMap translates run positions from the
 * converted text to what is shown. Link targets pass CheckedLinkUrl when the anchor is made and
 * again when OpenMarkupLink opens one.
 */
#include "host/platform/markup_text.h"

#include <QFont>
#include <QPalette>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <string>
#include <vector>

#include "host/text_conversion.h"
#include "richtext/markup_converter.h"

namespace kvx {
namespace {

// Divides the lengths below: 300 becomes 15 and 600 becomes 30.
constexpr double kTwipsPerPoint = 20;

// Positions of the converted text after hidden parts are taken out.
class PositionMap {
 public:
  // Ranges must be added in rising order without overlap, as Shown copies the text between them in
  // one pass.
  void Hide(int start, int end) { hidden_.push_back({start, end}); }
  // Subtracts what is hidden before p; a position inside a hidden range falls on its start. With 5
  // .. 12 hidden, 3 stays 3, 8 becomes 5 and 20 becomes 13.
  int Map(int p) const {
    int shift = 0;
    for (const auto& [s, e] : hidden_) {
      if (p >= e) shift += e - s;
      else if (p > s) shift += p - s;
    }
    return p - shift;
  }
  QString Shown(const QString& text) const {
    QString out;
    int at = 0;
    for (const auto& [s, e] : hidden_) {
      if (s > at) out += text.mid(at, s - at);
      at = std::max(at, e);
    }
    out += text.mid(at);
    return out;
  }

 private:
  std::vector<std::pair<int, int>> hidden_;  // in order, not overlapping
};

// Each block's own format is changed, not replaced, so nested indents add up. A block that starts
// exactly at `to` is left alone, while an empty range still changes the block it lies in.
void MergeBlocks(QTextDocument* doc, int from, int to, const std::function<void(QTextBlockFormat*)>& change) {
  for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= std::max(from, to - 1);
       b = b.next()) {
    QTextCursor c(b);
    QTextBlockFormat f = b.blockFormat();
    change(&f);
    c.setBlockFormat(f);
    if (b.position() + b.length() > to) break;
  }
}

}  // namespace

void MarkupRichView(QTextEdit* edit, const char* utf8, int32_t length, bool append,
                    const QTextCharFormat* base, bool links) {
  MarkupConverter converter(utf8, length);
  MarkupFormat format = MarkupRichViewFormat;
  if (links) format.link_middle = "|";  // a link is written "target|text"
  converter.SetFormat(format);
  // Run positions are used below as indexes into the UTF-16 text, not as byte offsets into the
  // converter's output.
  converter.SetCountChars(true);
  const char* out = nullptr;
  int32_t out_length = 0;
  QTextCursor cursor = edit->textCursor();
  // Selecting the whole document makes the removal below empty the view; with append just the
  // user's selection goes.
  if (!append) cursor.select(QTextCursor::Document);
  const QTextCharFormat start_format = base != nullptr ? *base : edit->currentCharFormat();
  cursor.removeSelectedText();
  // Run positions count from the start of the inserted text, so this is added to each of them.
  const int first = cursor.position();
  if (converter.ConvertWithRuns(&out, &out_length) != 0) {
    edit->setTextCursor(cursor);
    return;
  }
  const StyleRunTable* runs = converter.GetStyleRuns();
  std::u16string decoded;
  Utf8ToUtf16(out, out_length, &decoded);
  QString full = QString::fromUtf16(decoded.data(), static_cast<qsizetype>(decoded.size()));
  // The last block's line end would show as an empty last line.
  if (full.endsWith(QChar('\n'))) full.chop(1);
  // Link runs: the target and its "|" are hidden; the text is the anchor.
  PositionMap map;
  // Parallel to the runs; an entry stays empty for a run that is no link or has no "|" inside it.
  std::vector<QString> targets(runs != nullptr ? runs->runs.size() : 0);
  if (links && runs != nullptr) {
    int last_end = 0;
    for (size_t k = 0; k < runs->runs.size(); ++k) {
      const StyleRun& r = runs->runs[k];
      // Skipping a link that starts inside an already hidden part keeps the ranges in the order
      // PositionMap needs.
      if (r.code != kRunLink || r.start < last_end) continue;
      const int bar = full.indexOf(QChar('|'), r.start);
      if (bar < 0 || bar >= r.end) continue;
      targets[k] = full.mid(r.start, bar - r.start);
      // For "abc|go" in a run 10 .. 16 the bar is at 13: 10 .. 14 is hidden and the run maps to 10
      // .. 12, the word "go".
      map.Hide(r.start, bar + 1);
      last_end = bar + 1;
    }
  }
  cursor.setCharFormat(start_format);
  const QString shown = map.Shown(full);
  cursor.insertText(shown, start_format);
  // Clamped twice because a run may reach past the line end chopped above. A line break becomes a
  // new block but still counts as one position, so text and document positions stay in step.
  const auto place = [&](int32_t p) { return first + std::min(map.Map(std::min<int>(p, full.size())), static_cast<int>(shown.size())); };
  if (runs != nullptr) {
    QTextDocument* doc = edit->document();
    for (size_t k = 0; k < runs->runs.size(); ++k) {
      const StyleRun& r = runs->runs[k];
      const int from = place(r.start), to = place(r.end);
      QTextCursor sel(doc);
      sel.setPosition(from);
      sel.setPosition(to, QTextCursor::KeepAnchor);
      QTextCharFormat cf;
      // Cleared for runs that change blocks only, for refused links and for unknown codes.
      bool chars = true;
      switch (r.code) {
        case kRunBold: case kRunTermBold: case kRunHeaderBold: cf.setFontWeight(QFont::Bold); break;
        case kRunItalic: cf.setFontItalic(true); break;
        case kRunUnderline: cf.setFontUnderline(true); break;
        case kRunSuperscript: cf.setVerticalAlignment(QTextCharFormat::AlignSuperScript); break;
        case kRunSubscript: cf.setVerticalAlignment(QTextCharFormat::AlignSubScript); break;
        case kRunMonospace:
          cf.setFontFamilies({QStringLiteral("Courier")});
          cf.setFontFixedPitch(true);
          cf.setFontStyleHint(QFont::Monospace);
          break;
        case kRunLink:
          // Only a target that may be opened becomes an anchor.
          if (targets[k].isEmpty() || CheckedLinkUrl(targets[k]).isEmpty()) {
            chars = false;
            break;
          }
          cf.setAnchor(true);
          // Keeps the target as written; OpenMarkupLink checks it again on a click.
          cf.setAnchorHref(targets[k]);
          cf.setFontUnderline(true);
          cf.setForeground(edit->palette().brush(QPalette::Link));
          break;
        case kRunHeading: {
          const int level = std::clamp(r.level, 1, 9);
          // Level 1 gives 18 points, level 2 gives 16 and level 9 gives 2. The clamp keeps the
          // size positive, as level 10 would give 0.
          cf.setFontPointSize((20 - 2 * level) * 20 / kTwipsPerPoint);
          if (level == 1)
            MergeBlocks(doc, from, to, [](QTextBlockFormat* f) { f->setAlignment(Qt::AlignHCenter); });
          break;
        }
        case kRunParagraph:
          chars = false;
          MergeBlocks(doc, from, to, [](QTextBlockFormat* f) { f->setTextIndent(f->textIndent() + 300 / kTwipsPerPoint); });
          break;
        case kRunIndented: {
          chars = false;
          // Level 2 gives 1200 / 20 = 60; a negative level counts as 0.
          const double left = (600.0 * std::max(r.level, 0)) / kTwipsPerPoint;
          MergeBlocks(doc, from, to, [left](QTextBlockFormat* f) {
            f->setLeftMargin(f->leftMargin() + left);
            f->setTextIndent(f->textIndent() + 300 / kTwipsPerPoint);
          });
          break;
        }
        default: chars = false; break;
      }
      // Merging sets just the properties in cf, so bold and italic over the same text combine.
      if (chars && to > from) sel.mergeCharFormat(cf);
    }
  }
  cursor.setPosition(first);
  edit->setTextCursor(cursor);
}

void RenderMarkupText(QTextEdit* edit, const char16_t* text, int32_t length, bool append,
                      const QTextCharFormat* base, bool links) {
  // Bad input counts as empty text, which still clears the view when append is not set.
  if (length < 0 || (text == nullptr && length > 0)) length = 0;
  // One UTF-16 unit needs at most 3 bytes, and a surrogate pair needs 4 for its two units. The
  // extra byte is for the terminator, which the length of -1 below relies on.
  std::vector<char> utf8(3 * static_cast<size_t>(length) + 1);
  Utf16ToUtf8(text, length, utf8.data());
  MarkupRichView(edit, utf8.data(), -1, append, base, links);
}

// Strict parsing rejects malformed targets instead of repairing them, and a target without a
// scheme counts as relative. A mailto URL has no host, so its path is checked: "mailto:" alone is
// refused.
QUrl CheckedLinkUrl(const QString& target) {
  const QUrl url(target.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return QUrl();
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return url.path().isEmpty() ? QUrl() : url;
  if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
    return url;
  return QUrl();
}

bool OpenMarkupLink(const QString& target, const std::function<void(const QUrl&)>& open) {
  const QUrl url = CheckedLinkUrl(target);
  if (url.isEmpty() || !open) return false;
  open(url);
  return true;
}

}  // namespace kvx
