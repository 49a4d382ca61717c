// The stylesheet that turns a saved XML bottle log into a readable page: the file's date and
// maker, then one card per bottle (date, channel, ghost, votes, agreements, and the words of
// the script: tags left out, \n and a change of speaker as line breaks, nothing after \e,
// as the home page shows them). XSLT 1.0, as browsers apply it.
#include "server/web_pages.h"

namespace bsv {

// The string is built once, on the first call, and later calls hand back a reference to the same
// object, which lives until the program ends. The xsl delimiter of the raw literal is needed
// because the text holds a closing parenthesis followed by a quote many times, as in the test
// string(ghost), and that pair would end a plain raw literal. Nothing may come before the XML
// declaration, not even a line break, or a parser rejects the text. Votes and agreements are
// tested as strings: an empty element is left out, while a count of 0 is shown, since "0" is not
// empty.
const std::string& BottleLogStylesheet() {
  static const std::string text = R"xsl(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no"/>

<xsl:template match="/">
<html lang="ja">
<head>
<meta charset="utf-8"/>
<meta name="viewport" content="width=device-width, initial-scale=1"/>
<link rel="icon" href="data:,"/>
<title>ボトルログ</title>
<style>
:root { --ink: #1f2328; --muted: #5c6670; --line: #d8dde2; --paper: #ffffff; --ground: #f6f5f1; --accent: #1f5f8b; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--ground); color: var(--ink);
       font-family: "IPAPGothic", "Hiragino Kaku Gothic ProN", "Yu Gothic", "Meiryo", sans-serif;
       font-size: 16px; line-height: 1.75; }
header { background: var(--paper); border-bottom: 1px solid var(--line); }
.inner, main { max-width: 54rem; margin: 0 auto; padding: 0 1.2rem; }
header .inner { padding-top: .7rem; padding-bottom: .7rem; }
.brand { font-size: 1.3rem; font-weight: bold; color: var(--ink); text-decoration: none; }
h1 { font-size: 1.5rem; margin: 1.6rem 0 .4rem; }
p.lead { color: var(--muted); margin-top: 0; }
ol.bottles { list-style: none; padding: 0; margin: 0 0 2rem; }
.bottle { background: var(--paper); border: 1px solid var(--line); border-radius: 6px; padding: .6rem .9rem; margin: 0 0 .7rem; }
.meta { color: var(--muted); font-size: .85rem; display: flex; flex-wrap: wrap; gap: .2rem 1rem; }
.meta .channel { color: var(--accent); }
.script { margin: .3rem 0 0; overflow-wrap: anywhere; }
</style>
</head>
<body>
<header><div class="inner"><a class="brand" href="/">SSTP Bottle</a></div></header>
<main>
<h1>ボトルログ</h1>
<xsl:apply-templates select="bottlelog"/>
</main>
</body>
</html>
</xsl:template>

<xsl:template match="bottlelog">
<p class="lead"><xsl:value-of select="@saved"/> に <xsl:value-of select="@generator"/> で保存、<xsl:value-of select="count(message)"/> 件のボトル</p>
<xsl:choose>
<xsl:when test="message"><ol class="bottles"><xsl:apply-templates select="message"/></ol></xsl:when>
<xsl:otherwise><p>ボトルはありません。</p></xsl:otherwise>
</xsl:choose>
</xsl:template>

<xsl:template match="message">
<li class="bottle">
<div class="meta">
<span class="date"><xsl:value-of select="date"/></span>
<span class="channel"><xsl:value-of select="channel"/></span>
<span class="ghost"><xsl:choose><xsl:when test="string(ghost)"><xsl:value-of select="ghost"/></xsl:when><xsl:otherwise>ゴースト指定なし</xsl:otherwise></xsl:choose></span>
<xsl:if test="string(votes)"><span class="votes">投票 <xsl:value-of select="votes"/></span></xsl:if>
<xsl:if test="string(agrees)"><span class="agrees">同意 <xsl:value-of select="agrees"/></span></xsl:if>
</div>
<p class="script"><xsl:call-template name="words"><xsl:with-param name="text" select="string(script)"/></xsl:call-template></p>
</li>
</xsl:template>

<!-- The words of a script: the text up to the next backslash, then what the tag after it means. -->
<xsl:template name="words">
<xsl:param name="text"/>
<xsl:param name="spoke" select="false()"/>
<xsl:choose>
<xsl:when test="not(contains($text, '\'))"><xsl:value-of select="$text"/></xsl:when>
<xsl:otherwise>
<xsl:variable name="before" select="substring-before($text, '\')"/>
<xsl:variable name="rest" select="substring-after($text, '\')"/>
<xsl:variable name="tag" select="substring($rest, 1, 1)"/>
<xsl:variable name="said" select="$spoke or string-length($before) &gt; 0"/>
<xsl:value-of select="$before"/>
<xsl:choose>
<xsl:when test="$tag = 'e'"/>
<xsl:when test="$tag = '\'">\<xsl:call-template name="words"><xsl:with-param name="text" select="substring($rest, 2)"/><xsl:with-param name="spoke" select="true()"/></xsl:call-template></xsl:when>
<xsl:when test="$tag = 'n'"><br/><xsl:call-template name="words"><xsl:with-param name="text"><xsl:call-template name="bracket"><xsl:with-param name="text" select="substring($rest, 2)"/></xsl:call-template></xsl:with-param><xsl:with-param name="spoke" select="$said"/></xsl:call-template></xsl:when>
<xsl:when test="$tag = 'h' or $tag = 'u' or $tag = '0' or $tag = '1'"><xsl:if test="$said"><br/></xsl:if><xsl:call-template name="words"><xsl:with-param name="text" select="substring($rest, 2)"/></xsl:call-template></xsl:when>
<xsl:otherwise><xsl:call-template name="words"><xsl:with-param name="text"><xsl:call-template name="skip-tag"><xsl:with-param name="text" select="$rest"/></xsl:call-template></xsl:with-param><xsl:with-param name="spoke" select="$said"/></xsl:call-template></xsl:otherwise>
</xsl:choose>
</xsl:otherwise>
</xsl:choose>
</xsl:template>

<!-- What follows a tag such as s[10], w9, _w[500] or !open[...]: its mark, letters and argument gone. -->
<xsl:template name="skip-tag">
<xsl:param name="text"/>
<xsl:variable name="unmarked"><xsl:choose><xsl:when test="contains('_!&amp;-+*', substring($text, 1, 1)) and substring($text, 1, 1) != ''"><xsl:value-of select="substring($text, 2)"/></xsl:when><xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise></xsl:choose></xsl:variable>
<xsl:call-template name="after-name"><xsl:with-param name="text" select="$unmarked"/><xsl:with-param name="letters" select="0"/></xsl:call-template>
</xsl:template>

<xsl:template name="after-name">
<xsl:param name="text"/>
<xsl:param name="letters"/>
<xsl:variable name="c" select="substring($text, 1, 1)"/>
<xsl:choose>
<xsl:when test="$c != '' and contains('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ', $c)"><xsl:call-template name="after-name"><xsl:with-param name="text" select="substring($text, 2)"/><xsl:with-param name="letters" select="$letters + 1"/></xsl:call-template></xsl:when>
<xsl:when test="$c = '['"><xsl:value-of select="substring-after($text, ']')"/></xsl:when>
<xsl:when test="$letters = 1 and $c != '' and contains('0123456789', $c)"><xsl:value-of select="substring($text, 2)"/></xsl:when>
<xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
</xsl:choose>
</xsl:template>

<!-- A bracketed argument right at the start (as in \n[half]) left out. -->
<xsl:template name="bracket">
<xsl:param name="text"/>
<xsl:choose>
<xsl:when test="starts-with($text, '[')"><xsl:value-of select="substring-after($text, ']')"/></xsl:when>
<xsl:otherwise><xsl:value-of select="$text"/></xsl:otherwise>
</xsl:choose>
</xsl:template>

</xsl:stylesheet>
)xsl";
  // In the text above, after-name drops letters one by one, then one argument. From _w[500]text,
  // skip-tag takes the mark, then the letter and everything through the bracket go, leaving text.
  // From w95 the w and the 9 go and the 5 stays, because one digit is taken, and only after
  // exactly one letter. An unclosed bracket drops the rest of the script, since substring-after
  // gives an empty string when its mark is absent. The tests of $c against the empty string must
  // stay: contains is true for an empty second argument, so a script ending in a bare tag such as
  // \w would recurse without end.
  return text;
}

}  // namespace bsv
