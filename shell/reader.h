// The article reader: ArticleLines in a 19-row window on screen rows 2-20
// over the reader backdrop, the author text in the panel below.
#pragma once

// Shows the article until Enter or Esc. Expects ArticleLines, AuthorLine and
// ArticleLimit set by the main menu and the whole screen as the window;
// returns with the whole screen as the window again, the colours light grey
// on black and CurrentLine reset to one space.
void ShowArticle();
