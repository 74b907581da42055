// The Tags window: title, author and comment of the current commentary.
#pragma once

int menu_tags();
